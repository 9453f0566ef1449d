# Fuzz seeds of the Type 1 and CID-keyed Type 1 converters whose subroutines call themselves or
# each other 40 deep (the charstring interpreter stops at its subroutine depth):
#   python3 fuzz/make_charstring_seeds.py fuzz/corpus/type1_to_cff fuzz/corpus/cid_type1
import sys
def enc(data, r):
    out=bytearray()
    for b in data:
        c=b^(r>>8); r=((c+r)*52845+22719)&0xffff; out.append(c)
    return bytes(out)
def num(v):
    if -107<=v<=107: return bytes([v+139])
    if 108<=v<=1131: v-=108; return bytes([v//256+247, v%256])
    if -1131<=v<=-108: v=-v-108; return bytes([v//256+251, v%256])
    return bytes([255])+v.to_bytes(4,'big',signed=True)
def cs(*ops):
    out=b''
    for o in ops:
        out+= num(o) if isinstance(o,int) else bytes(o)
    return out
CALLSUBR=[10]; RETURN=[11]; HSBW=[13]; ENDCHAR=[14]; RLINETO=[5]; RMOVETO=[21]; CLOSEPATH=[9]
def charstr(b): return enc(b'\0\0\0\0'+b, 4330)
def font(name, subrs, glyphs):
    priv=b'dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV 4 def\n/MinFeature{16 16}def\n/password 5839 def\n/BlueValues [] def\n'
    priv+=b'/Subrs %d array\n' % len(subrs)
    for i,s in enumerate(subrs):
        c=charstr(s); priv+=b'dup %d %d RD ' % (i,len(c)) + c + b' NP\n'
    priv+=b'ND\n2 index /CharStrings %d dict dup begin\n' % len(glyphs)
    for g,s in glyphs:
        c=charstr(s); priv+=b'/%s %d RD ' % (g.encode(),len(c)) + c + b' ND\n'
    priv+=b'end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\nmark currentfile closefile\n'
    e=enc(b'\0\0\0\0'+priv, 55665)
    head=('%%!PS-AdobeFont-1.0: %s 001.000\n12 dict begin\n/FontInfo 2 dict dup begin /FullName (%s) readonly def /FamilyName (%s) readonly def end readonly def\n/FontName /%s def\n/Encoding StandardEncoding def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 500 700} readonly def\ncurrentdict end\ncurrentfile eexec\n' % (name,name,name,name)).encode()
    hx=e.hex()
    lines='\n'.join(hx[i:i+64] for i in range(0,len(hx),64)).encode()
    tail=b'\n' + (b'0'*64+b'\n')*8 + b'cleartomark\n'
    return head+lines+tail
std=[cs(3,0,CALLSUBR,RETURN), cs(0,1,CALLSUBR,RETURN), cs(0,2,CALLSUBR,RETURN), cs(RETURN)]
notdef=cs(0,500,HSBW,ENDCHAR)
# A subroutine that calls itself, from a glyph.
cycle=std+[cs(4,CALLSUBR,RETURN)]
open(sys.argv[1]+'/subr_calls_itself.pfa','wb').write(font('CycleTest', cycle, [('.notdef',notdef),('A',cs(0,500,HSBW,4,CALLSUBR,ENDCHAR))]))
# A chain of 40 subroutines, each calling the next, the last drawing.
chain=std+[cs(k+1,CALLSUBR,RETURN) for k in range(4,43)]+[cs(10,10,RMOVETO,100,0,RLINETO,0,100,RLINETO,CLOSEPATH,RETURN)]
open(sys.argv[1]+'/subr_chain_deep.pfa','wb').write(font('DeepTest', chain, [('.notdef',notdef),('A',cs(0,500,HSBW,4,CALLSUBR,ENDCHAR))]))

def cidfont(name, subrs, glyphs):
    subrs=[charstr(s) for s in subrs]; glyphs=[charstr(g) for g in glyphs]
    n=len(glyphs); sc=len(subrs)
    cidmap_len=(n+1)*3; submap_off=cidmap_len; submap_len=(sc+1)*3
    pos=submap_off+submap_len
    soffs=[]
    for s in subrs: soffs.append(pos); pos+=len(s)
    soffs.append(pos)
    goffs=[]
    for g in glyphs: goffs.append(pos); pos+=len(g)
    goffs.append(pos)
    data=b''.join(o.to_bytes(3,'big') for o in goffs)+b''.join(o.to_bytes(3,'big') for o in soffs)+b''.join(subrs)+b''.join(glyphs)
    head=f'''%!PS-Adobe-3.0 Resource-CIDFont
%%DocumentNeededResources: ProcSet (CIDInit)
%%IncludeResource: ProcSet (CIDInit)
%%BeginResource: CIDFont ({name})
%%Title: ({name} Adobe Identity 0)
%%Version: 1 0
%%EndComments

/CIDInit /ProcSet findresource begin

20 dict begin

/CIDFontName /{name} def
/CIDFontVersion 1 def
/CIDFontType 0 def

/CIDSystemInfo 3 dict dup begin
  /Registry (Adobe) def
  /Ordering (Identity) def
  /Supplement 0 def
end def

/FontBBox [ 0 0 500 700 ] def
/FontInfo 2 dict dup begin
 /FullName ({name}) readonly def
 /FamilyName ({name}) readonly def
end readonly def

/CIDMapOffset 0 def
/FDBytes 0 def
/GDBytes 3 def
/CIDCount {n} def

/FDArray 1 array
dup 0

%ADOBeginFontDict
15 dict
  begin
  /FontName /{name} def
  /FontType 1 def
  /FontMatrix [ 0.001 0 0 0.001 0 0 ] def
/PaintType 0 def

  %ADOBeginPrivateDict
/Private 11 dict dup begin
/MinFeature{{16 16}}def
/password 5839 def
/BlueValues [] def
/lenIV 4 def
 /SubrMapOffset {submap_off} def
 /SDBytes 3 def
 /SubrCount {sc} def
end def

  %ADOEndPrivateDict
  currentdict end
%ADOEndFontDict
 put

def

'''.encode()
    start=b'(Binary) %d StartData ' % len(data)
    return head+b'%%%%BeginData: %d Binary Bytes\n' % (len(start)+len(data)) + start + data + b'\n%%EndData\n%%EndResource\n%%EOF\n'
notdef=cs(0,500,HSBW,ENDCHAR)
std=[cs(3,0,CALLSUBR,RETURN), cs(0,1,CALLSUBR,RETURN), cs(0,2,CALLSUBR,RETURN), cs(RETURN)]
out=sys.argv[2]
open(out+'/subr_calls_itself','wb').write(cidfont('CIDCycleTest', std+[cs(4,CALLSUBR,RETURN)], [notdef, cs(0,500,HSBW,4,CALLSUBR,ENDCHAR)]))
chain=std+[cs(k+1,CALLSUBR,RETURN) for k in range(4,43)]+[cs(10,10,RMOVETO,100,0,RLINETO,0,100,RLINETO,CLOSEPATH,RETURN)]
open(out+'/subr_chain_deep','wb').write(cidfont('CIDDeepTest', chain, [notdef, cs(0,500,HSBW,4,CALLSUBR,ENDCHAR)]))
