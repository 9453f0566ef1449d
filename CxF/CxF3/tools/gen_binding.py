#!/usr/bin/env python3
"""Generates the element classes of a binding from its element table (schema/*.schema).

Usage: gen_binding.py SCHEMA OUT_HEADER OUT_SOURCE
Every class gets the same form: members in schema order, construction from sources,
copy and swap, reading through the run time's element procedure, required-member test,
writing, and accessors per member kind.
"""
import sys

SIMPLE = {
    # name: (C++ type, kind) ; kind: text, real, list, u16, i16, i32, inttext, bool, date, bin
    'PlainText': ('std::u16string', 'text'),
    'CollapsedText': ('std::u16string', 'text'),
    'NonEmptyText': ('std::u16string', 'text'),
    'SingleCharacterText': ('std::u16string', 'text'),
    'RealValue': ('double', 'real'),
    'NonNegativeRealValue': ('double', 'real'),
    'UnitIntervalValue': ('double', 'real'),
    'PercentValue': ('double', 'real'),
    'HueAngleValue': ('double', 'real'),
    'RealList': ('std::vector<double>', 'list'),
    'PositiveRealList': ('std::vector<double>', 'list'),
    'StartWavelengthValue': ('std::uint16_t', 'u16'),
    'ShortValue': ('std::int16_t', 'i16'),
    'IntValue': ('std::int32_t', 'i32'),
    'IntegerText': ('std::string', 'inttext'),
    'BooleanValue': ('bool', 'bool'),
    'DateTimeValue': ('lmx::c_datetime', 'date'),
    'BinaryValue': ('std::vector<std::uint8_t>', 'bin'),
}


class Schema:
    def __init__(self):
        self.ns = self.uri = self.prefix = self.progfile = self.header = ''
        self.xsi = True
        self.grow_lists = False
        self.enums = {}
        self.enum_order = []
        self.classes = []
        self.byname = {}


class Cls:
    def __init__(self, name, flags, kind='class'):
        self.name = name
        self.kind = kind  # class, choice
        self.flags = flags
        self.members = []
        self.alts = []
        self.element = None
        self.base = None
        self.item = None
        for f in flags:
            if f == 'element':
                self.element = name
            elif f.startswith('element='):
                self.element = f.split('=', 1)[1]
            elif f.startswith('base='):
                self.base = f.split('=', 1)[1]
            elif f.startswith('item='):
                self.item = f.split('=', 1)[1]
                if self.item == '@anon':
                    self.item = '{anonymous compositor}'
        if self.item is None:
            self.item = self.element or name
            if name.startswith('c_') and not self.element:
                self.item = name[2:]

    def has(self, f):
        return f in self.flags


def parse(path):
    s = Schema()
    cur = None
    for raw in open(path, encoding='utf-8'):
        if raw.lstrip().startswith('#'):
            continue
        line = raw.rstrip()
        if not line.strip():
            continue
        parts = line.split()
        key = parts[0]
        if key == 'namespace':
            s.ns = parts[1]
        elif key == 'uri':
            s.uri = parts[1]
        elif key == 'prefix':
            s.prefix = parts[1] if len(parts) > 1 else ''
        elif key == 'progfile':
            s.progfile = parts[1]
        elif key == 'xsi':
            s.xsi = parts[1] == 'yes'
        elif key == 'listaccess':
            s.grow_lists = parts[1] == 'grow'
        elif key == 'header':
            s.header = parts[1]
        elif key == 'enum':
            s.enums[parts[1]] = parts[2:]
            s.enum_order.append(parts[1])
        elif key == 'class':
            cur = Cls(parts[1], parts[2:])
            s.classes.append(cur)
            s.byname[cur.name] = cur
        elif key == 'choice':
            cur = Cls(parts[1], parts[2:], 'choice')
            s.classes.append(cur)
            s.byname[cur.name] = cur
        elif key == 'alt':
            if parts[2] in ('class', 'classlist'):
                cur.alts.append({'name': parts[1], 'kind': parts[2], 'cls': parts[3]})
            else:
                cur.alts.append({'name': parts[1], 'kind': 'simple', 'type': parts[2]})
        else:
            m = {'kind': key}
            if key in ('attr', 'elem'):
                m.update(name=parts[1], type=parts[2], req=parts[3] == 'req')
            elif key == 'body':
                m.update(name='value', type=parts[1], req=not (len(parts) > 2 and parts[2] == 'opt'))
            elif key == 'child':
                m.update(name=parts[1], cls=parts[2], req=parts[3] == 'req', init='init' in parts[4:])
            elif key == 'list':
                m.update(name=parts[1], cls=parts[2], min=int(parts[3]), wmin=int(parts[3]))
                for p in parts[4:]:
                    if p.startswith('write='):
                        m['wmin'] = int(p.split('=')[1])
            elif key == 'choicemember':
                m.update(name=parts[1], cls=parts[2], req=parts[3] == 'req')
            elif key == 'groups':
                m.update(name='Items', cls=parts[1], min=int(parts[2]))
            elif key == 'seqgroups':
                m.update(name='Groups', cls=parts[1], min=int(parts[2]), first=parts[3])
            else:
                raise SystemExit('unknown line: ' + line)
            cur.members.append(m)
    return s


def cpp_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Gen:
    def __init__(self, s):
        self.s = s
        self.h = []
        self.c = []
        self.pfx = (s.prefix + ':') if s.prefix else ''

    def ctype(self, t):
        if t in SIMPLE:
            return SIMPLE[t][0]
        if t in self.s.enums:
            return 'std::u16string'
        raise SystemExit('unknown type ' + t)

    def kind(self, t):
        if t in SIMPLE:
            return SIMPLE[t][1]
        return 'enum'

    def spec(self, t):
        if t in SIMPLE:
            return '::cc::vs::' + t
        return '::%s::vs::%s' % (self.s.ns, t)

    def is_enum(self, t):
        return t in self.s.enums

    def out_expr(self, t, v):
        k = self.kind(t)
        if k == 'list':
            return 'lmx::JoinReals(%s)' % v
        return '%s.output(%s)' % (self.spec(t), v)

    def q(self, n):
        # No leading '::': after a return type, "T ::ns::C::f" would read as "T::ns::C::f".
        return '%s::%s' % (self.s.ns, n)

    def ool(self, cls, ret, sig, body, const=False):
        # A method declared in the class and defined in the source (the types it uses
        # may be incomplete in the header).
        self.h.append('    %s %s%s;' % (ret, sig, ' const' if const else ''))
        rq = ret
        if ret.startswith('const ') or ret.startswith('::') or ret.startswith('lmx') or ret in ('int', 'void', 'bool', 'std::size_t'):
            pass
        self.c.append('%s %s::%s%s { %s }' % (rq, self.q(cls), sig.replace(' = nullptr', ''), ' const' if const else '', body))

    # ---------------------------------------------------------------- header
    def gen(self):
        s = self.s
        H = self.h
        C = self.c
        H.append('// Generated from schema/%s.schema by tools/gen_binding.py. Do not edit.' % s.header)
        H.append('#pragma once')
        H.append('#include "cxf3/binding_runtime.h"')
        H.append('namespace %s {' % s.ns)
        H.append('extern const char* const kNamespaceUri;')
        H.append('extern const lmx::c_namespace_map kNamespaceMap;')
        H.append('namespace vs {')
        for e in s.enum_order:
            H.append('extern const lmx::ValueSpecification<std::u16string> %s;' % e)
            H.append('extern const std::u16string_view %s_literals[%d];' % (e, len(s.enums[e])))
        H.append('}  // namespace vs')
        for c in s.classes:
            H.append('class %s;' % c.name)
        # order: bases first, otherwise as listed (all members are pointers or lists, except
        # nothing holds classes by value)
        ordered = [c for c in s.classes if not c.base] + [c for c in s.classes if c.base]
        for c in ordered:
            if c.kind == 'choice':
                self.gen_choice(c)
            elif c.has('any'):
                self.gen_any(c)
            else:
                self.gen_class(c)
        H.append('}  // namespace %s' % s.ns)

        C.insert(0, '// Generated from schema/%s.schema by tools/gen_binding.py. Do not edit.' % s.header)
        C.insert(1, '#include "%s.h"' % s.header)
        C.insert(2, 'namespace %s {' % s.ns)
        C.insert(3, 'static const char* const kFile = %s;' % cpp_str(s.progfile))
        C.insert(4, 'const char* const kNamespaceUri = %s;' % cpp_str(s.uri))
        C.insert(5, 'const lmx::c_namespace_map kNamespaceMap = {{%s, %s}};' % (cpp_str(s.prefix), cpp_str(s.uri)))
        C.insert(6, 'namespace vs {')
        pos = 7
        for e in s.enum_order:
            lits = ', '.join('u' + cpp_str(x) for x in s.enums[e])
            C.insert(pos, 'const std::u16string_view %s_literals[%d] = {%s};' % (e, len(s.enums[e]), lits)); pos += 1
            C.insert(pos, 'const lmx::ValueSpecification<std::u16string> %s = ::cc::vs::MakeEnumSpec<%s_literals, %d>();'
                     % (e, e, len(s.enums[e]))); pos += 1
        C.insert(pos, '}  // namespace vs')
        C.append('}  // namespace %s' % s.ns)

    # common pieces ------------------------------------------------------------
    def element_api_decl(self, c, cname):
        H = self.h
        H.append('    %s(lmx::construct_from_reader_t, lmx::c_xml_reader& reader, lmx::elmx_error* code);' % cname)
        H.append('    %s(lmx::construct_from_file_t, const std::string& file, lmx::elmx_error* code, lmx::ErrorDetails* details = nullptr);' % cname)
        H.append('    %s(lmx::construct_from_wide_file_t, const std::u16string& file, lmx::elmx_error* code, lmx::ErrorDetails* details = nullptr);' % cname)
        H.append('    %s(lmx::construct_from_memory_t, const void* data, std::size_t size, lmx::elmx_error* code, lmx::ErrorDetails* details = nullptr);' % cname)
        H.append('    %s(lmx::construct_from_string_t, const std::string& text, lmx::elmx_error* code, lmx::ErrorDetails* details = nullptr);' % cname)
        H.append('    %s(lmx::construct_from_any_info_t, const lmx::c_any_info& fragment, lmx::elmx_error* code, lmx::ErrorDetails* details = nullptr);' % cname)
        H.append('    static constexpr lmx::construct_from_reader_t ConstructFromReader{};')
        H.append('    static constexpr lmx::construct_from_file_t ConstructFromFile{};')
        H.append('    static constexpr lmx::construct_from_wide_file_t ConstructFromWideFile{};')
        H.append('    static constexpr lmx::construct_from_memory_t ConstructFromMemory{};')
        H.append('    static constexpr lmx::construct_from_string_t ConstructFromString{};')
        H.append('    static constexpr lmx::construct_from_any_info_t ConstructFromAnyInfo{};')
        H.append('    static constexpr lmx::construct_from_any_info_t ConstructFromCaptured{};')
        H.append('    static constexpr lmx::construct_from_any_info_t ConstructFromCapturedElement{};')
        H.append('    // Reading of one element of this class as a document element.')
        H.append('    lmx::elmx_error UnmarshalElement(lmx::c_xml_reader& reader);')
        H.append('    lmx::elmx_error ReadElement(lmx::c_xml_reader& reader) { return UnmarshalElement(reader); }')
        H.append('    lmx::elmx_error Unmarshal(lmx::c_xml_reader& reader) { return UnmarshalElement(reader); }')
        if c.element == 'CxF':
            H.append('    lmx::elmx_error ReadRoot(lmx::c_xml_reader& reader) { return UnmarshalElement(reader); }')
        H.append('    lmx::elmx_error UnmarshalFromFile(const std::string& file, lmx::ErrorDetails* details = nullptr) { return lmx::EntryFromFile(*this, file, details); }')
        H.append('    lmx::elmx_error UnmarshalFromWideFile(const std::u16string& file, lmx::ErrorDetails* details = nullptr) { return lmx::EntryFromFile(*this, lmx::ToUtf8(file), details); }')
        H.append('    lmx::elmx_error UnmarshalFromMemory(const void* data, std::size_t size, lmx::ErrorDetails* details = nullptr) { return lmx::EntryFromMemory(*this, data, size, details); }')
        H.append('    lmx::elmx_error UnmarshalFromString(const std::string& text, lmx::ErrorDetails* details = nullptr) { return lmx::EntryFromMemory(*this, text.data(), text.size(), details); }')
        H.append('    lmx::elmx_error UnmarshalFromAnyInfo(const lmx::c_any_info& f, lmx::ErrorDetails* details = nullptr) { return lmx::EntryFromAnyInfo(*this, f, details); }')
        H.append('    lmx::elmx_error UnmarshalFromCaptured(const lmx::c_any_info& f, lmx::ErrorDetails* details = nullptr) { return UnmarshalFromAnyInfo(f, details); }')
        H.append('    lmx::elmx_error UnmarshalFromCapturedElement(const lmx::c_any_info& f, lmx::ErrorDetails* details = nullptr) { return UnmarshalFromAnyInfo(f, details); }')
        H.append('    // Writing of this object as a document.')
        H.append('    lmx::elmx_error MarshalToStream(std::ostream& os, lmx::ErrorDetails* details = nullptr) const { return lmx::MarshalDocumentToStream(*this, os, %s, details); }' % cpp_str(self.pfx + c.element))
        H.append('    lmx::elmx_error MarshalToString(std::string& out, lmx::ErrorDetails* details = nullptr) const { return lmx::MarshalDocumentToString(*this, out, %s, details); }' % cpp_str(self.pfx + c.element))
        H.append('    lmx::elmx_error MarshalToFile(const std::string& file, lmx::ErrorDetails* details = nullptr) const { return lmx::MarshalDocumentToFile(*this, file, %s, details); }' % cpp_str(self.pfx + c.element))
        H.append('    lmx::elmx_error MarshalToFile(const std::u16string& file, lmx::ErrorDetails* details = nullptr) const { return MarshalToWideFile(file, details); }')
        H.append('    lmx::elmx_error MarshalToWideFile(const std::u16string& file, lmx::ErrorDetails* details = nullptr) const { return lmx::MarshalDocumentToFile(*this, lmx::ToUtf8(file), %s, details); }' % cpp_str(self.pfx + c.element))

    def element_api_def(self, c, cname):
        C = self.c
        q = self.q(cname)
        C.append('%s::%s(lmx::construct_from_reader_t, lmx::c_xml_reader& reader, lmx::elmx_error* code) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalElement(reader); }' % (q, cname))
        C.append('%s::%s(lmx::construct_from_file_t, const std::string& file, lmx::elmx_error* code, lmx::ErrorDetails* d) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalFromFile(file, d); }' % (q, cname))
        C.append('%s::%s(lmx::construct_from_wide_file_t, const std::u16string& file, lmx::elmx_error* code, lmx::ErrorDetails* d) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalFromWideFile(file, d); }' % (q, cname))
        C.append('%s::%s(lmx::construct_from_memory_t, const void* data, std::size_t size, lmx::elmx_error* code, lmx::ErrorDetails* d) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalFromMemory(data, size, d); }' % (q, cname))
        C.append('%s::%s(lmx::construct_from_string_t, const std::string& text, lmx::elmx_error* code, lmx::ErrorDetails* d) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalFromMemory(text.data(), text.size(), d); }' % (q, cname))
        C.append('%s::%s(lmx::construct_from_any_info_t, const lmx::c_any_info& f, lmx::elmx_error* code, lmx::ErrorDetails* d) { *code = lmx::ELMX_UNDEFINED_ERROR; *code = UnmarshalFromAnyInfo(f, d); }' % (q, cname))
        C.append('lmx::elmx_error %s::UnmarshalElement(lmx::c_xml_reader& r) {' % q)
        C.append('    r.SetProgramFile(kFile);')
        C.append('    r.AddNamespace(kNamespaceUri, 1000);')
        C.append('    lmx::elmx_error code = lmx::MoveToFirstElement(r);')
        C.append('    if (code) { r.SetProgramLine(__LINE__); if ((code = r.ReportError(code, r.Item()))) return code; }')
        C.append('    if (!r.IsStart(1000, %s)) {' % cpp_str(c.element))
        C.append('        r.SetProgramLine(__LINE__);')
        C.append('        if ((code = r.ReportError(lmx::ELMX_ELEMENT_NOT_FOUND, r.CurrentQName()))) return code;')
        C.append('        if (!r.AtStart()) return lmx::ELMX_ELEMENT_NOT_FOUND;')
        C.append('    }')
        C.append('    return unmarshal(r, r.CurrentQName());')
        C.append('}')

    def common_decl(self, c, cname, has_base=False):
        H = self.h
        H.append('    %s();' % cname)
        H.append('    %s(const %s& other);' % (cname, cname))
        H.append('    %s& operator=(const %s& other);' % (cname, cname))
        if has_base:
            H.append('    %s* Clone() const override;' % cname)
            H.append('    ~%s() override;' % cname)
        else:
            H.append('    virtual %s* Clone() const;' % cname)
            H.append('    virtual ~%s();' % cname)
        H.append('    void swap(%s& other) noexcept;' % cname)
        H.append('    void Swap(%s& other) noexcept { swap(other); }' % cname)
        H.append('    void Reset() { %s fresh; swap(fresh); }' % cname)

    def common_def(self, cname, swaps, base=None, ctor_body=None):
        C = self.c
        q = self.q(cname)
        if ctor_body:
            C.append('%s::%s() { %s }' % (q, cname, ctor_body))
        else:
            C.append('%s::%s() = default;' % (q, cname))
        C.append('%s::%s(const %s& other) = default;' % (q, cname, cname))
        C.append('%s& %s::operator=(const %s& other) { %s copy(other); swap(copy); return *this; }' % (q, q, cname, cname))
        C.append('%s* %s::Clone() const { return new %s(*this); }' % (q, q, cname))
        C.append('%s::~%s() = default;' % (q, cname))
        body = ' '.join('lmx::swap_member(%s, other.%s);' % (m, m) for m in swaps)
        if base:
            body = '%s::swap(other); ' % base + body
        C.append('void %s::swap(%s& other) noexcept { (void)other; %s }' % (q, cname, body))

    # ordinary classes ----------------------------------------------------------
    def member_fields(self, c):
        out = []
        for m in c.members:
            k = m['kind']
            if k in ('attr', 'elem', 'body'):
                out.append(('m_' + m['name'], 'lmx::ct_value<%s>' % self.ctype(m['type'])))
            elif k == 'child':
                out.append(('m_' + m['name'], 'lmx::ct_cptr<%s>' % self.q(m['cls'])))
            elif k in ('list', 'groups', 'seqgroups'):
                out.append(('m_' + m['name'], 'lmx::ct_clist<%s>' % self.q(m['cls'])))
            elif k == 'choicemember':
                out.append(('m_' + m['name'], 'lmx::ct_cptr<%s>' % self.q(m['cls'])))
        if c.has('nil'):
            out.append(('m_nil', 'bool'))
        return out

    def gen_class(self, c):
        H = self.h
        C = self.c
        s = self.s
        q = self.q(c.name)
        if c.base:
            H.append('// Element "%s": the element class of %s.' % (c.element, c.base))
            H.append('class %s : public %s {' % (c.name, self.q(c.base)))
            H.append('public:')
            self.common_decl(c, c.name, True)
            self.element_api_decl(c, c.name)
            H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w, std::string_view name = %s) const { return %s::Marshal(w, name); }' % (cpp_str(self.pfx + c.element), self.q(c.base)))
            H.append('    lmx::elmx_error MarshalElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % cpp_str(self.pfx + c.element))
            H.append('    lmx::elmx_error WriteElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % cpp_str(self.pfx + c.element))
            H.append('};')
            self.common_def(c.name, [], base=self.q(c.base))
            self.element_api_def(c, c.name)
            return
        fields = self.member_fields(c)
        H.append('class %s {' % c.name)
        H.append('public:')
        self.common_decl(c, c.name)
        if c.element:
            self.element_api_decl(c, c.name)
        dname = cpp_str(self.pfx + (c.element or c.name))
        H.append('    // Reads the element at which the reader stands (its start tag is current).')
        H.append('    lmx::elmx_error unmarshal(lmx::c_xml_reader& reader, const std::string& name);')
        H.append('    lmx::elmx_error UnmarshalContent(lmx::c_xml_reader& reader, const std::string& name) { return unmarshal(reader, name); }')
        H.append('    bool HasRequiredMembers() const;')
        H.append('    bool IsComplete() const { return HasRequiredMembers(); }')
        if c.has('seqgroup'):
            H.append('    lmx::elmx_error ReadGroup(lmx::c_xml_reader& reader);')
        H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w, std::string_view name = %s) const;' % dname)
        H.append('    lmx::elmx_error MarshalElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % dname)
        H.append('    lmx::elmx_error WriteElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % dname)
        H.append('    void MarshalAttributes(lmx::c_xml_writer& w) const;')
        H.append('    lmx::elmx_error MarshalChildren(lmx::c_xml_writer& w) const;')
        H.append('    lmx::elmx_error MarshalContent(lmx::c_xml_writer& w) const { return MarshalChildren(w); }')
        H.append('    bool operator==(const %s& other) const;' % c.name)
        self.accessors(c)
        H.append('private:')
        H.append('    friend struct %s_unmarshal_helper;' % c.name)
        for n, t in fields:
            if t == 'bool':
                H.append('    bool %s = false;' % n)
            else:
                H.append('    %s %s;' % (t, n))
        H.append('};')
        # ---- definitions
        C.append('// ---- %s' % c.name)
        inits = [m for m in c.members if m['kind'] == 'child' and m.get('init')]
        self.common_def(c.name, [n for n, _ in fields],
                        ctor_body=' '.join('m_%s.Make();' % m['name'] for m in inits) or None)
        if c.element:
            self.element_api_def(c, c.name)
        self.gen_helper(c)
        self.gen_required(c)
        self.gen_marshal(c)
        eq = ' && '.join('%s == other.%s' % (n, n) for n, _ in fields) or '(void)other, true'
        C.append('bool %s::operator==(const %s& other) const { return %s; }' % (q, c.name, eq))

    def accessor_name(self, c, n):
        # Accessors start with a capital letter unless that would meet another member.
        cap = n[0].upper() + n[1:]
        if cap != n and any(m.get('name') == cap for m in c.members):
            return n
        return cap

    def accessors(self, c):
        H = self.h
        for m in c.members:
            k = m['kind']
            n = m['name']
            an = self.accessor_name(c, n)
            if k in ('attr', 'elem', 'body'):
                fn = 'Value' if k == 'body' else an
                t = self.ctype(m['type'])
                H.append('    const %s& Get%s() const { return m_%s.Get(); }' % (t, fn, n))
                if c.has('nil') and k == 'body':
                    H.append('    int Set%s(const %s& v) { m_nil = false; return m_%s.Set(v); }' % (fn, t, n))
                else:
                    H.append('    int Set%s(const %s& v) { return m_%s.Set(v); }' % (fn, t, n))
                H.append('    bool IsSet%s() const { return m_%s.IsSet(); }' % (fn, n))
                if '_' in fn:
                    alias = fn.replace('_', '')
                    H.append('    int Set%s(const %s& v) { return Set%s(v); }' % (alias, t, fn))
                    H.append('    const %s& Get%s() const { return Get%s(); }' % (t, alias, fn))
                H.append('    bool Has%s() const { return m_%s.IsSet(); }' % (fn, n))
                H.append('    void Unset%s() { m_%s.Unset(); }' % (fn, n))
                if self.is_enum(m['type']):
                    H.append('    int Get%sEnum() const { return lmx::EnumIndex(::%s::vs::%s_literals, m_%s.Get()); }' % (fn, self.s.ns, m['type'], n))
                    H.append('    bool Set%sEnum(int i) { return lmx::SetEnumIndex(::%s::vs::%s_literals, m_%s, i); }' % (fn, self.s.ns, m['type'], n))
                if self.kind(m['type']) == 'list':
                    H.append('    std::size_t Count%s() const { return m_%s.Get().size(); }' % (fn, n))
                    H.append('    double Get%sAt(std::size_t i) const { return m_%s.Get().at(i); }' % (fn, n))
                    H.append('    int Append%s(double v) { m_%s.MarkSet(); m_%s.GetForChange().push_back(v); return 0; }' % (fn, n, n))
                    H.append('    void Clear%s() { m_%s.GetForChange().clear(); }' % (fn, n))
                    if k == 'elem':
                        # Insert before an index (appends at or past the end); set at an index,
                        # first extending the list with copies of the value.
                        H.append('    int Insert%s(std::size_t i, double v) { m_%s.MarkSet(); auto& l = m_%s.GetForChange(); l.insert(l.begin() + std::ptrdiff_t(std::min(i, l.size())), v); return 0; }' % (fn, n, n))
                        H.append('    int Set%sItem(std::size_t i, double v) { m_%s.MarkSet(); auto& l = m_%s.GetForChange(); if (l.size() <= i) l.resize(i + 1, v); l[i] = v; return 0; }' % (fn, n, n))
            elif k in ('child', 'choicemember'):
                t = self.q(m['cls'])
                cn = c.name
                H.append('    const %s* Find%s() const { return m_%s.get(); }' % (t, an, n))
                self.ool(cn, t + '&', 'Get%s()' % an, 'return m_%s.Make();' % n)
                self.ool(cn, t + '&', 'Set%s(const %s& v)' % (an, t), '%s& held = m_%s.Make(); %s copy(v); held.swap(copy); return held;' % (t, n, t))
                self.ool(cn, t + '*', 'Assign%s(%s* p)' % (an, t), 'if (!p) return m_%s.release(); m_%s.reset(p); return p;' % (n, n))
                H.append('    bool Has%s() const { return m_%s.get() != nullptr; }' % (an, n))
                self.ool(cn, 'void', 'Remove%s()' % an, 'm_%s.reset();' % n)
            elif k in ('list', 'groups', 'seqgroups'):
                t = self.q(m['cls'])
                cn = c.name
                H.append('    lmx::ct_clist<%s>& %s_list() { return m_%s; }' % (t, n, n))
                H.append('    const lmx::ct_clist<%s>& %s_list() const { return m_%s; }' % (t, n, n))
                H.append('    std::size_t Count%s() const { return m_%s.Size(); }' % (n, n))
                self.ool(cn, 'const %s&' % t, 'Get%s(std::size_t i)' % n, 'return m_%s.Get(i);' % n, const=True)
                if k == 'list' and not (self.s.grow_lists or c.has('grow')):
                    # The item by index of a list of element objects: an index at or past the
                    # end raises the out-of-range error, for change as for reading.
                    self.ool(cn, t + '&', 'Get%s(std::size_t i)' % n,
                             'if (i >= m_%s.Size()) lmx::ThrowSubscript(); return m_%s.Get(i);' % (n, n))
                else:
                    # Access for change first appends default items until the index exists.
                    self.ool(cn, t + '&', 'Get%s(std::size_t i)' % n, 'return m_%s.Get(i);' % n)
                if k in ('groups', 'seqgroups'):
                    # The item operations of a repeated group: those that add an item give 0
                    # and leave the new item where the index says (the last one when appended).
                    self.ool(cn, 'int', 'Append%s()' % n, 'm_%s.AppendNew(); return 0;' % n)
                    self.ool(cn, 'int', 'Append%s(%s* p)' % (n, t), 'm_%s.Append(p); return 0;' % n)
                    self.ool(cn, 'int', 'AppendNew%s()' % n, 'm_%s.AppendNew(); return 0;' % n)
                    self.ool(cn, 'int', 'InsertNew%s(std::size_t i)' % n, 'm_%s.InsertNew(i); return 0;' % n)
                    self.ool(cn, 'int', 'Insert%s(std::size_t i, %s* p)' % (n, t), 'm_%s.Insert(i, p); return 0;' % n)
                else:
                    # A list of element objects: adding gives the new item.
                    self.ool(cn, t + '&', 'Append%s()' % n, 'return m_%s.AppendNew();' % n)
                    self.ool(cn, t + '&', 'Append%s(%s* p)' % (n, t), 'return m_%s.Append(p);' % n)
                    self.ool(cn, t + '&', 'InsertNew%s(std::size_t i)' % n, 'return m_%s.InsertNew(i);' % n)
                    self.ool(cn, t + '&', 'Insert%s(std::size_t i, %s* p)' % (n, t), 'return m_%s.Insert(i, p);' % n)
                self.ool(cn, 'void', 'Clear%s()' % n, 'm_%s.Clear();' % n)
                # Insertion before an index appends at or past the end; the last item
                # presupposes a list that is not empty; erase and release presuppose an index
                # below the count.
                self.ool(cn, t + '&', 'Last%s()' % n, 'return m_%s.Back();' % n)
                self.ool(cn, 'void', 'Erase%s(std::size_t i)' % n, 'm_%s.Erase(i);' % n)
                self.ool(cn, t + '&', 'Set%s(std::size_t i, const %s& v)' % (n, t), 'return m_%s.Assign(i, v);' % n)
                self.ool(cn, t + '*', 'Replace%s(std::size_t i, %s* p)' % (n, t), 'return m_%s.Replace(i, p);' % n)
                if k == 'seqgroups':
                    # The group at the index goes to the caller, who fills the slot again with
                    # Replace at that index; until then the slot holds a new default group, so
                    # that the list never holds an empty entry.
                    self.ool(cn, t + '*', 'Release%s(std::size_t i)' % n, 'return m_%s.Release(i);' % n)
        if c.has('nil'):
            H.append('    bool IsNil() const { return m_nil; }')
            H.append('    void SetNil(bool nil) { m_nil = nil; }')
            H.append('    void ClearNil() { m_nil = false; }')

    def gen_helper(self, c):
        C = self.c
        s = self.s
        q = self.q(c.name)
        body = [m for m in c.members if m['kind'] == 'body']
        attrs = [m for m in c.members if m['kind'] == 'attr']
        content = [m for m in c.members if m['kind'] not in ('attr', 'body')]
        if body:
            ck = 'CONTENT_SIMPLE'
        elif content:
            ck = 'CONTENT_ELEMENTS'
        else:
            ck = 'CONTENT_EMPTY'
        may = 'true' if c.has('maybe-empty') else 'false'
        C.append('struct %s_unmarshal_helper : lmx::c_unmarshal_helper {' % c.name)
        C.append('    %s& o;' % q)
        C.append('    %s_unmarshal_helper(lmx::c_xml_reader& r, %s& obj) : lmx::c_unmarshal_helper(r, %s, %s), o(obj) {}' % (c.name, q, ck, may))
        if c.has('selfclosed-empty'):
            C.append('    bool SelfClosedOnlyIsEmpty() const override { return true; }')
        if attrs or c.has('nil'):
            C.append('    bool UnmarshalAttribute(lmx::c_xml_reader& r, const lmx::c_xml_attribute& a, lmx::elmx_error& code) override {')
            C.append('        (void)r;')
            if c.has('nil'):
                C.append('        if (a.ns == lmx::NS_XSI && a.local == "nil") { o.m_nil = lmx::IsNilTrue(a.value); code = 0; return true; }')
            C.append('        if (a.ns != lmx::NS_NONE || a.qname != a.local) return false;')
            for m in attrs:
                C.append('        if (a.local == %s) { r.SetProgramLine(__LINE__); code = lmx::ReadAttributeValue(r, a, o.m_%s, %s); return true; }'
                         % (cpp_str(m['name']), m['name'], self.spec(m['type'])))
            C.append('        (void)code;')
            C.append('        return false;')
            C.append('    }')
        reqa = [m for m in attrs if m['req']]
        if reqa:
            C.append('    lmx::elmx_error CheckRequiredAttributes(lmx::c_xml_reader& r) override {')
            cond = ' || '.join('!o.m_%s.IsSet()' % m['name'] for m in reqa)
            C.append('        if (%s) { r.SetProgramLine(__LINE__); return r.ReportError(lmx::ELMX_REQUIRED_ATTRIBUTES_MISSING, %s); }' % (cond, cpp_str(c.item)))
            C.append('        return 0;')
            C.append('    }')
        if c.has('nil'):
            C.append('    bool IsNil() const override { return o.m_nil; }')
        if body:
            m = body[0]
            C.append('    lmx::elmx_error UnmarshalBody(lmx::c_xml_reader& r, const std::u16string& text) override {')
            C.append('        r.SetProgramLine(__LINE__);')
            if self.kind(m['type']) == 'list':
                C.append('        return lmx::ApplyListSpecification(r, text, o.m_value, %s);' % self.spec(m['type']))
            else:
                C.append('        return lmx::ApplySpecification(r, text, o.m_value, %s, true);' % self.spec(m['type']))
            C.append('    }')
        if content:
            C.append('    lmx::elmx_error UnmarshalChildren(lmx::c_xml_reader& r) override {')
            C.append('        lmx::elmx_error code = 0;')
            C.append('        (void)code;')
            for m in content:
                self.read_member(m)
            C.append('        return 0;')
            C.append('    }')
        C.append('};')
        C.append('lmx::elmx_error %s::unmarshal(lmx::c_xml_reader& r, const std::string& name) { %s_unmarshal_helper h(r, *this); return h.unmarshal(name); }' % (q, c.name))
        if c.has('seqgroup'):
            # A group takes every consecutive element of its list.
            m = content[0]
            C.append('lmx::elmx_error %s::ReadGroup(lmx::c_xml_reader& r) {' % q)
            C.append('    lmx::elmx_error code = 0;')
            C.append('    r.SetProgramLine(__LINE__);')
            C.append('    if (!r.IsStart(1000, %s)) { if ((code = r.ReportError(lmx::ELMX_MANDATORY_ELEMENT_MISSING, r.Item()))) return code; }' % cpp_str(m['name']))
            C.append('    while (r.IsStart(1000, %s)) {' % cpp_str(m['name']))
            C.append('        auto& item = m_%s.AppendNew();' % m['name'])
            C.append('        if ((code = item.unmarshal(r, r.CurrentQName()))) return code;')
            C.append('        if ((code = lmx::MoveOn(r))) return code;')
            C.append('    }')
            C.append('    if (m_%s.Size() == 0) { r.SetProgramLine(__LINE__); if ((code = r.ReportError(lmx::ELMX_MANDATORY_ELEMENT_MISSING, r.Item()))) return code; }' % m['name'])
            C.append('    return 0;')
            C.append('}')

    def read_member(self, m):
        C = self.c
        k = m['kind']
        n = m['name']
        ind = '        '
        miss = ind + '    r.SetProgramLine(__LINE__); if ((code = r.ReportError(lmx::ELMX_MANDATORY_ELEMENT_MISSING, r.Item()))) return code;'
        C.append(ind + 'r.SetProgramLine(__LINE__);')
        if k == 'elem':
            fn = 'ReadElementListValue' if self.kind(m['type']) == 'list' else 'ReadElementValue'
            C.append(ind + 'if (r.IsStart(1000, %s)) {' % cpp_str(n))
            C.append(ind + '    if ((code = lmx::%s(r, o.m_%s, %s))) return code;' % (fn, n, self.spec(m['type'])))
            C.append(ind + '}')
            if m['req']:
                C.append(ind + 'else {')
                C.append(miss)
                C.append(ind + '}')
        elif k == 'child':
            C.append(ind + 'if (r.IsStart(1000, %s)) {' % cpp_str(n))
            C.append(ind + '    if ((code = o.m_%s.Make().unmarshal(r, r.CurrentQName()))) return code;' % n)
            C.append(ind + '    if ((code = lmx::MoveOn(r))) return code;')
            C.append(ind + '}')
            if m['req']:
                C.append(ind + 'else {')
                C.append(miss)
                C.append(ind + '}')
        elif k == 'list':
            if m['min'] >= 1:
                C.append(ind + 'if (!r.IsStart(1000, %s)) {' % cpp_str(n))
                C.append(miss)
                C.append(ind + '}')
            C.append(ind + 'while (r.IsStart(1000, %s)) {' % cpp_str(n))
            C.append(ind + '    auto& item = o.m_%s.AppendNew();' % n)
            C.append(ind + '    if ((code = item.unmarshal(r, r.CurrentQName()))) return code;')
            C.append(ind + '    if ((code = lmx::MoveOn(r))) return code;')
            C.append(ind + '}')
            if m['min'] >= 1:
                C.append(ind + 'if (o.m_%s.Size() < %d) {' % (n, m['min']))
                C.append(miss)
                C.append(ind + '}')
        elif k == 'choicemember':
            cls = self.q(m['cls'])
            C.append(ind + 'if (%s::IsChoiceStart(r)) {' % cls)
            C.append(ind + '    if ((code = o.m_%s.Make().ReadChoice(r))) return code;' % n)
            C.append(ind + '}')
            if m['req']:
                C.append(ind + 'else {')
                C.append(miss)
                C.append(ind + '}')
        elif k == 'groups':
            cls = self.q(m['cls'])
            C.append(ind + 'for (;;) {')
            C.append(ind + '    int alt = r.AtStart() ? %s::MatchAlternative(r) : -1;' % cls)
            C.append(ind + '    if (alt < 0) break;')
            C.append(ind + '    auto& item = o.m_%s.AppendNew();' % n)
            C.append(ind + '    if ((code = item.ReadAlternative(r, alt))) return code;')
            C.append(ind + '}')
            C.append(ind + 'if (o.m_%s.Size() == 0) {' % n)
            C.append(miss)
            C.append(ind + '}')
        elif k == 'seqgroups':
            C.append(ind + 'if (!r.IsStart(1000, %s)) {' % cpp_str(m['first']))
            C.append(miss)
            C.append(ind + '}')
            C.append(ind + 'while (r.IsStart(1000, %s)) {' % cpp_str(m['first']))
            C.append(ind + '    auto& group = o.m_%s.AppendNew();' % n)
            C.append(ind + '    if ((code = group.ReadGroup(r))) return code;')
            C.append(ind + '}')
            C.append(ind + 'if (o.m_%s.Size() == 0) {' % n)
            C.append(miss)
            C.append(ind + '}')

    def gen_required(self, c):
        conds = []
        for m in c.members:
            k = m['kind']
            if k in ('attr', 'elem', 'body') and m['req']:
                conds.append('m_%s.IsSet()' % m['name'])
            elif k in ('child', 'choicemember') and m['req']:
                conds.append('m_%s.get() != nullptr' % m['name'])
            elif k == 'list' and m['wmin'] >= 1:
                conds.append('m_%s.Size() >= %d' % (m['name'], m['wmin']))
            elif k == 'seqgroups' and m['min'] >= 1:
                conds.append('m_%s.Size() >= %d' % (m['name'], m['min']))
        if c.has('nil'):
            conds = []
        self.c.append('bool %s::HasRequiredMembers() const { return %s; }' % (self.q(c.name), ' && '.join(conds) or 'true'))

    def gen_marshal(self, c):
        C = self.c
        q = self.q(c.name)
        if c.has('seqgroup'):
            C.append('lmx::elmx_error %s::Marshal(lmx::c_xml_writer& w, std::string_view) const {' % q)
            C.append('    if (!HasRequiredMembers()) return lmx::ELMX_OCCURRENCE_ERROR;')
            C.append('    lmx::c_element_scope scope(w);')
            C.append('    return MarshalChildren(w);')
            C.append('}')
        else:
            C.append('lmx::elmx_error %s::Marshal(lmx::c_xml_writer& w, std::string_view name) const {' % q)
            C.append('    if (!HasRequiredMembers()) return lmx::ELMX_OCCURRENCE_ERROR;')
            C.append('    lmx::c_element_scope scope(w);')
            C.append('    w.StartElement(name);')
            C.append('    w.SelectNamespaces(kNamespaceMap);')
            C.append('    w.WriteNamespaceAttributes(%s);' % ('true' if self.s.xsi else 'false'))
            C.append('    MarshalAttributes(w);')
            C.append('    if (lmx::elmx_error code = MarshalChildren(w)) return code;')
            C.append('    w.EndElement(name);')
            C.append('    return 0;')
            C.append('}')
        C.append('void %s::MarshalAttributes(lmx::c_xml_writer& w) const {' % q)
        C.append('    (void)w;')
        if c.has('nil'):
            C.append('    if (m_nil) w.WriteAttribute("xsi:nil", "true");')
        for m in c.members:
            if m['kind'] == 'attr':
                C.append('    if (m_%s.IsSet()) w.WriteAttribute(%s, %s);' % (m['name'], cpp_str(m['name']), self.out_expr(m['type'], 'm_%s.Get()' % m['name'])))
        C.append('}')
        C.append('lmx::elmx_error %s::MarshalChildren(lmx::c_xml_writer& w) const {' % q)
        C.append('    lmx::elmx_error code = 0;')
        C.append('    (void)w; (void)code;')
        for m in c.members:
            k = m['kind']
            n = m['name']
            en = cpp_str(self.pfx + n)
            if k == 'elem':
                kk = self.kind(m['type'])
                empty_form = 'true' if kk in ('text', 'enum', 'list') else 'false'
                C.append('    if (m_%s.IsSet()) w.WriteValueElement(%s, %s, %s);' % (n, en, self.out_expr(m['type'], 'm_%s.Get()' % n), empty_form))
            elif k == 'body':
                kk = self.kind(m['type'])
                if c.has('nil'):
                    C.append('    if (!m_nil) w.WriteSimpleContent(%s);' % self.out_expr(m['type'], 'm_value.Get()'))
                elif kk in ('text', 'enum', 'inttext'):
                    C.append('    if (m_value.IsSet() && !m_value.Get().empty()) w.WriteSimpleContent(%s);' % self.out_expr(m['type'], 'm_value.Get()'))
                elif kk in ('bin', 'list'):
                    C.append('    if (!m_value.Get().empty()) w.WriteSimpleContent(%s);' % self.out_expr(m['type'], 'm_value.Get()'))
                else:
                    C.append('    w.WriteSimpleContent(%s);' % self.out_expr(m['type'], 'm_value.Get()'))
            elif k == 'child':
                C.append('    if (m_%s.get()) { if ((code = m_%s.get()->Marshal(w, %s))) return code; }' % (n, n, en))
            elif k == 'list':
                C.append('    for (const auto& item : m_%s) { if ((code = item->Marshal(w, %s))) return code; }' % (n, en))
            elif k == 'choicemember':
                C.append('    if (m_%s.get()) { if (!m_%s.get()->IsComplete()) return lmx::ELMX_OCCURRENCE_ERROR; if ((code = m_%s.get()->MarshalChildren(w))) return code; }' % (n, n, n))
            elif k == 'groups':
                C.append('    for (const auto& item : m_%s) { if ((code = item->MarshalChildren(w))) return code; }' % n)
            elif k == 'seqgroups':
                C.append('    for (const auto& group : m_%s) { if ((code = group->Marshal(w, ""))) return code; }' % n)
        C.append('    return 0;')
        C.append('}')

    # choice classes -------------------------------------------------------------
    def gen_choice(self, c):
        H = self.h
        C = self.c
        mode = 'content' if c.has('content') else ('anon' if c.has('anon') else 'groupitem')
        q = self.q(c.name)
        n = len(c.alts)
        dname = cpp_str(self.pfx + c.name)
        H.append('class %s {' % c.name)
        H.append('public:')
        H.append('    static constexpr int kNone = %d;' % n)
        self.common_decl(c, c.name)
        for i, a in enumerate(c.alts):
            H.append('    static constexpr int k%s = %d;' % (a['name'], i))
        H.append('    int GetChoiceIndex() const { return m_index; }')
        H.append('    int Index() const { return m_index; }')
        H.append('    // Destroys the present alternative; none is chosen afterwards.')
        H.append('    void ClearChoice();')
        H.append('    void RemoveAlternative() { ClearChoice(); }')
        if mode == 'groupitem':
            H.append('    bool IsComplete() const { return true; }')
        else:
            H.append('    // An alternative is chosen and holds its value (a complex alternative of an anonymous')
            H.append('    // choice may be absent: it is written as a default object of its class).')
            H.append('    bool IsComplete() const;')
        H.append('    bool HasRequiredMembers() const { return IsComplete(); }')
        H.append('    // Index of the alternative whose element stands at the reader, or -1.')
        H.append('    static int MatchAlternative(const lmx::c_xml_reader& r);')
        H.append('    static bool IsChoiceStart(const lmx::c_xml_reader& r) { return MatchAlternative(r) >= 0; }')
        H.append('    // Reads the alternative at the reader and moves on.')
        H.append('    lmx::elmx_error ReadAlternative(lmx::c_xml_reader& r, int alt);')
        H.append('    lmx::elmx_error ReadChoice(lmx::c_xml_reader& r);')
        H.append('    lmx::elmx_error MarshalChildren(lmx::c_xml_writer& w) const;')
        H.append('    lmx::elmx_error MarshalContent(lmx::c_xml_writer& w) const { return MarshalChildren(w); }')
        if mode == 'content':
            H.append('    lmx::elmx_error unmarshal(lmx::c_xml_reader& reader, const std::string& name);')
            H.append('    lmx::elmx_error UnmarshalContent(lmx::c_xml_reader& reader, const std::string& name) { return unmarshal(reader, name); }')
            H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w, std::string_view name = %s) const;' % dname)
            H.append('    lmx::elmx_error MarshalElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % dname)
            H.append('    void MarshalAttributes(lmx::c_xml_writer&) const {}')
        else:
            H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w) const { if (!IsComplete()) return lmx::ELMX_OCCURRENCE_ERROR; return MarshalChildren(w); }')
        H.append('    bool operator==(const %s& other) const;' % c.name)
        fields = [('m_index', 'int')]
        for i, a in enumerate(c.alts):
            an = a['name']
            if a['kind'] == 'simple':
                t = self.ctype(a['type'])
                fields.append(('m_' + an, 'lmx::ct_value<%s>' % t))
                H.append('    void Select%s() { Select(%d); }' % (an, i))
                H.append('    const %s& Get%s() const { return m_%s.Get(); }' % (t, an, an))
                H.append('    bool IsSet%s() const { return m_index == %d && m_%s.IsSet(); }' % (an, i, an))
                H.append('    int Set%s(const %s& v) { Select(%d); return m_%s.Set(v); }' % (an, t, i, an))
                if self.is_enum(a['type']):
                    lits = '::%s::vs::%s_literals' % (self.s.ns, a['type'])
                    H.append('    int Get%sEnum() const { return lmx::EnumIndex(%s, m_%s.Get()); }' % (an, lits, an))
                    H.append('    bool Set%sEnum(int i) { if (i < 1 || i > int(std::size(%s))) return false; Select(%d); return lmx::SetEnumIndex(%s, m_%s, i); }' % (an, lits, i, lits, an))
            elif a['kind'] == 'class':
                t = self.q(a['cls'])
                cn = c.name
                fields.append(('m_' + an, 'lmx::ct_cptr<%s>' % t))
                H.append('    void Select%s() { Select(%d); }' % (an, i))
                H.append('    const %s* Find%s() const { return m_index == %d ? m_%s.get() : nullptr; }' % (t, an, i, an))
                self.ool(cn, t + '&', 'Get%s()' % an, 'Select(%d); return m_%s.Make();' % (i, an))
                self.ool(cn, t + '&', 'Set%s(const %s& v)' % (an, t), '%s& held = Get%s(); %s copy(v); held.swap(copy); return held;' % (t, an, t))
                self.ool(cn, t + '*', 'Assign%s(%s* p)' % (an, t), 'Select(%d); if (!p) return m_%s.release(); m_%s.reset(p); return p;' % (i, an, an))
            else:
                t = self.q(a['cls'])
                cn = c.name
                fields.append(('m_' + an, 'lmx::ct_clist<%s>' % t))
                H.append('    void Select%s() { Select(%d); }' % (an, i))
                H.append('    std::size_t Count%s() const { return m_index == %d ? m_%s.Size() : 0; }' % (an, i, an))
                self.ool(cn, 'const %s&' % t, 'Get%s(std::size_t i)' % an, 'return m_%s.Get(i);' % an, const=True)
                self.ool(cn, t + '&', 'Get%s(std::size_t i)' % an, 'Select(%d); return m_%s.Get(i);' % (i, an))
                self.ool(cn, 'int', 'AppendNew%s()' % an, 'Select(%d); m_%s.AppendNew(); return 0;' % (i, an))
                self.ool(cn, 'int', 'Append%s(%s* p)' % (an, t), 'Select(%d); m_%s.Append(p); return 0;' % (i, an))
                self.ool(cn, t + '&', 'Last%s()' % an, 'return m_%s.Back();' % an)
                self.ool(cn, 'int', 'InsertNew%s(std::size_t i)' % an, 'Select(%d); m_%s.InsertNew(i); return 0;' % (i, an))
                self.ool(cn, 'int', 'Insert%s(std::size_t i, %s* p)' % (an, t), 'Select(%d); m_%s.Insert(i, p); return 0;' % (i, an))
                self.ool(cn, 'void', 'Erase%s(std::size_t i)' % an, 'if (m_index != %d) return; m_%s.Erase(i); if (m_%s.Empty()) ClearChoice();' % (i, an, an))
                H.append('    void Clear%s() { if (m_index == %d) ClearChoice(); }' % (an, i))
                self.ool(cn, t + '&', 'Set%s(std::size_t i, const %s& v)' % (an, t), 'Select(%d); return m_%s.Assign(i, v);' % (i, an))
                self.ool(cn, t + '*', 'Replace%s(std::size_t i, %s* p)' % (an, t), 'Select(%d); %s* r = m_%s.Replace(i, p); if (m_%s.Empty()) ClearChoice(); return r;' % (i, t, an, an))
        H.append('private:')
        H.append('    void Select(int alt) { if (m_index == alt) return; ClearChoice(); m_index = alt; }')
        if mode == 'content':
            H.append('    friend struct %s_unmarshal_helper;' % c.name)
        H.append('    int m_index = kNone;')
        for f, t in fields[1:]:
            H.append('    %s %s;' % (t, f))
        H.append('};')
        # definitions
        C.append('// ---- %s' % c.name)
        self.common_def(c.name, [f for f, _ in fields])
        clears = ' '.join(('m_%s.Unset();' if a['kind'] == 'simple' else ('m_%s.reset();' if a['kind'] == 'class' else 'm_%s.Clear();')) % a['name'] for a in c.alts)
        C.append('void %s::ClearChoice() { %s m_index = kNone; }' % (q, clears))
        if mode != 'groupitem':
            C.append('bool %s::IsComplete() const {' % q)
            C.append('    switch (m_index) {')
            C.append('    case kNone: return false;')
            for i, a in enumerate(c.alts):
                if a['kind'] == 'simple':
                    C.append('    case %d: return m_%s.IsSet();' % (i, a['name']))
                elif a['kind'] == 'class' and mode == 'content':
                    C.append('    case %d: return m_%s.get() != nullptr;' % (i, a['name']))
                elif a['kind'] == 'classlist':
                    C.append('    case %d: return !m_%s.Empty();' % (i, a['name']))
            C.append('    default: return true;  // an unknown number is the write\'s choice error')
            C.append('    }')
            C.append('}')
        C.append('int %s::MatchAlternative(const lmx::c_xml_reader& r) {' % q)
        C.append('    if (!r.AtStart() || r.CurrentNs() != 1000) return -1;')
        C.append('    const std::string& n = r.CurrentLocal();')
        for i, a in enumerate(c.alts):
            C.append('    if (n == %s) return %d;' % (cpp_str(a['name']), i))
        C.append('    return -1;')
        C.append('}')
        C.append('lmx::elmx_error %s::ReadAlternative(lmx::c_xml_reader& r, int alt) {' % q)
        C.append('    lmx::elmx_error code = 0;')
        C.append('    (void)code;')
        C.append('    r.SetProgramLine(__LINE__);')
        C.append('    switch (alt) {')
        for i, a in enumerate(c.alts):
            an = a['name']
            C.append('    case %d:' % i)
            C.append('        Select(%d);' % i)
            if a['kind'] == 'simple':
                C.append('        return lmx::ReadElementValue(r, m_%s, %s);' % (an, self.spec(a['type'])))
            elif a['kind'] == 'class':
                C.append('        if ((code = m_%s.Make().unmarshal(r, r.CurrentQName()))) return code;' % an)
                C.append('        return lmx::MoveOn(r);')
            else:
                C.append('        while (r.IsStart(1000, %s)) {' % cpp_str(an))
                C.append('            auto& item = m_%s.AppendNew();' % an)
                C.append('            if ((code = item.unmarshal(r, r.CurrentQName()))) return code;')
                C.append('            if ((code = lmx::MoveOn(r))) return code;')
                C.append('        }')
                C.append('        return 0;')
        C.append('    default: break;')
        C.append('    }')
        C.append('    return 0;')
        C.append('}')
        C.append('lmx::elmx_error %s::ReadChoice(lmx::c_xml_reader& r) {' % q)
        C.append('    int alt = MatchAlternative(r);')
        C.append('    if (alt < 0) { r.SetProgramLine(__LINE__); return r.ReportError(lmx::ELMX_UNKNOWN_ELEMENT_IN_COMPLEX_CONTENT, r.Item()); }')
        C.append('    return ReadAlternative(r, alt);')
        C.append('}')
        C.append('lmx::elmx_error %s::MarshalChildren(lmx::c_xml_writer& w) const {' % q)
        C.append('    lmx::elmx_error code = 0;')
        C.append('    (void)code;')
        C.append('    switch (m_index) {')
        for i, a in enumerate(c.alts):
            an = a['name']
            en = cpp_str(self.pfx + an)
            C.append('    case %d:' % i)
            if a['kind'] == 'simple':
                kk = self.kind(a['type'])
                ef = 'true' if kk in ('text', 'enum') else 'false'
                if mode == 'groupitem':
                    C.append('        if (m_%s.IsSet()) w.WriteValueElement(%s, %s, %s);' % (an, en, self.out_expr(a['type'], 'm_%s.Get()' % an), ef))
                    C.append('        return 0;')
                else:
                    # The chosen alternative is the one mandatory child.
                    C.append('        if (!m_%s.IsSet()) return lmx::ELMX_OCCURRENCE_ERROR;' % an)
                    C.append('        w.WriteValueElement(%s, %s, %s);' % (en, self.out_expr(a['type'], 'm_%s.Get()' % an), ef))
                    C.append('        return 0;')
            elif a['kind'] == 'class':
                C.append('        if (m_%s.get()) return m_%s.get()->Marshal(w, %s);' % (an, an, en))
                if mode == 'content':
                    C.append('        return lmx::ELMX_OCCURRENCE_ERROR;')
                elif mode == 'anon':
                    C.append('        return %s().Marshal(w, %s);' % (self.q(a['cls']), en))
                else:
                    C.append('        return 0;')
            else:
                C.append('        for (const auto& item : m_%s) { if ((code = item->Marshal(w, %s))) return code; }' % (an, en))
                C.append('        return 0;')
        C.append('    case kNone:')
        if mode == 'groupitem':
            C.append('        return 0;')
        else:
            C.append('        return w.SetError(lmx::ELMX_BAD_CHOICE, %s, kFile, __LINE__);' % cpp_str(c.item))
        C.append('    default:')
        C.append('        return w.SetError(lmx::ELMX_BAD_CHOICE, %s, kFile, __LINE__);' % cpp_str(c.item))
        C.append('    }')
        C.append('}')
        eq = ' && '.join('%s == other.%s' % (f, f) for f, _ in fields)
        C.append('bool %s::operator==(const %s& other) const { return %s; }' % (q, c.name, eq))
        if mode == 'content':
            C.append('struct %s_unmarshal_helper : lmx::c_unmarshal_helper {' % c.name)
            C.append('    %s& o;' % q)
            C.append('    %s_unmarshal_helper(lmx::c_xml_reader& r, %s& obj) : lmx::c_unmarshal_helper(r, CONTENT_ELEMENTS, false), o(obj) {}' % (c.name, q))
            C.append('    lmx::elmx_error UnmarshalChildren(lmx::c_xml_reader& r) override { return o.ReadChoice(r); }')
            C.append('};')
            C.append('lmx::elmx_error %s::unmarshal(lmx::c_xml_reader& r, const std::string& name) { %s_unmarshal_helper h(r, *this); return h.unmarshal(name); }' % (q, c.name))
            C.append('lmx::elmx_error %s::Marshal(lmx::c_xml_writer& w, std::string_view name) const {' % q)
            C.append('    if (!HasRequiredMembers()) return lmx::ELMX_OCCURRENCE_ERROR;')
            C.append('    lmx::c_element_scope scope(w);')
            C.append('    w.StartElement(name);')
            C.append('    w.SelectNamespaces(kNamespaceMap);')
            C.append('    w.WriteNamespaceAttributes(%s);' % ('true' if self.s.xsi else 'false'))
            C.append('    if (lmx::elmx_error code = MarshalChildren(w)) return code;')
            C.append('    w.EndElement(name);')
            C.append('    return 0;')
            C.append('}')

    # the extension container ----------------------------------------------------------
    def gen_any(self, c):
        H = self.h
        C = self.c
        q = self.q(c.name)
        H.append('// One extension element kept as captured XML.')
        H.append('class inner_%s {' % c.name)
        H.append('public:')
        self.common_decl(c, 'inner_' + c.name)
        H.append('    bool IsComplete() const { return m_element.IsSet(); }')
        H.append('    bool HasRequiredMembers() const { return IsComplete(); }')
        H.append('    const lmx::c_any_info& GetElement() const { return m_element.Get(); }')
        H.append('    int SetElement(const lmx::c_any_info& v) { return m_element.Set(v); }')
        H.append('    lmx::c_any_info& GetElementForChange() { m_element.MarkSet(); return m_element.GetForChange(); }')
        H.append('    bool IsSetElement() const { return m_element.IsSet(); }')
        H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w) const;')
        H.append('    lmx::elmx_error MarshalChildren(lmx::c_xml_writer& w) const { return Marshal(w); }')
        H.append('    bool operator==(const inner_%s& other) const { return m_element == other.m_element; }' % c.name)
        H.append('private:')
        H.append('    lmx::ct_value<lmx::c_any_info> m_element;')
        H.append('};')
        H.append('class %s {' % c.name)
        H.append('public:')
        self.common_decl(c, c.name)
        self.element_api_decl(c, c.name)
        dname = cpp_str(self.pfx + c.element)
        H.append('    lmx::elmx_error unmarshal(lmx::c_xml_reader& reader, const std::string& name);')
        H.append('    lmx::elmx_error UnmarshalContent(lmx::c_xml_reader& reader, const std::string& name) { return unmarshal(reader, name); }')
        H.append('    bool HasRequiredMembers() const { return true; }')
        H.append('    bool IsComplete() const { return true; }')
        H.append('    lmx::elmx_error Marshal(lmx::c_xml_writer& w, std::string_view name = %s) const;' % dname)
        H.append('    lmx::elmx_error MarshalElement(lmx::c_xml_writer& w, std::string_view name = %s) const { return Marshal(w, name); }' % dname)
        H.append('    void MarshalAttributes(lmx::c_xml_writer& w) const;')
        H.append('    lmx::elmx_error MarshalChildren(lmx::c_xml_writer& w) const;')
        H.append('    bool operator==(const %s& other) const { return m_any_attributes == other.m_any_attributes && m_entries == other.m_entries; }' % c.name)
        H.append('    // The entries: captured elements of other namespaces, in document order.')
        H.append('    lmx::ct_clist<inner_%s>& Entries() { return m_entries; }' % c.name)
        H.append('    const lmx::ct_clist<inner_%s>& Entries() const { return m_entries; }' % c.name)
        H.append('    std::size_t Size() const { return m_entries.Size(); }')
        H.append('    const inner_%s& Get(std::size_t i) const { return m_entries.Get(i); }' % c.name)
        if self.s.grow_lists or c.has('grow'):
            H.append('    inner_%s& Get(std::size_t i) { return m_entries.Get(i); }' % c.name)
        else:
            H.append('    inner_%s& Get(std::size_t i) { if (i >= m_entries.Size()) lmx::ThrowSubscript(); return m_entries.Get(i); }' % c.name)
        H.append('    inner_%s& Back() { return m_entries.Back(); }' % c.name)
        H.append('    inner_%s& Append(inner_%s* p) { return m_entries.Append(p); }' % (c.name, c.name))
        H.append('    inner_%s& AppendNew() { return m_entries.AppendNew(); }' % c.name)
        H.append('    inner_%s& Insert(std::size_t i, inner_%s* p) { return m_entries.Insert(i, p); }' % (c.name, c.name))
        H.append('    inner_%s& InsertNew(std::size_t i) { return m_entries.InsertNew(i); }' % c.name)
        H.append('    void Erase(std::size_t i) { m_entries.Erase(i); }')
        H.append('    void Clear() { m_entries.Clear(); }')
        H.append('    inner_%s& Assign(std::size_t i, const inner_%s& v) { return m_entries.Assign(i, v); }' % (c.name, c.name))
        H.append('    inner_%s* Replace(std::size_t i, inner_%s* p) { return m_entries.Replace(i, p); }' % (c.name, c.name))
        H.append('    // The attributes of the start tag that the class keeps without knowing them.')
        H.append('    std::size_t GetAnyAttributeCount() const { return m_any_attributes.size(); }')
        H.append('    bool GetAnyAttribute(std::size_t i, std::string* ns, std::string* name, std::string* value) const;')
        H.append('    void AddAnyAttribute(const lmx::c_any_attribute& a) { m_any_attributes.push_back(a); }')
        H.append('private:')
        H.append('    friend struct %s_unmarshal_helper;' % c.name)
        H.append('    std::vector<lmx::c_any_attribute> m_any_attributes;')
        H.append('    lmx::ct_clist<inner_%s> m_entries;' % c.name)
        H.append('};')
        C.append('// ---- %s' % c.name)
        self.common_def('inner_' + c.name, ['m_element'])
        C.append('lmx::elmx_error %s::inner_%s::Marshal(lmx::c_xml_writer& w) const {' % (self.s.ns, c.name))
        C.append('    if (!m_element.IsSet()) return lmx::ELMX_OCCURRENCE_ERROR;')
        C.append('    w.WriteRawElement(m_element.Get().text);')
        C.append('    return 0;')
        C.append('}')
        self.common_def(c.name, ['m_any_attributes', 'm_entries'])
        self.element_api_def(c, c.name)
        C.append('bool %s::GetAnyAttribute(std::size_t i, std::string* ns, std::string* name, std::string* value) const {' % q)
        C.append('    if (i >= m_any_attributes.size()) return false;')
        C.append('    if (ns) *ns = m_any_attributes[i].ns;')
        C.append('    if (name) *name = m_any_attributes[i].name;')
        C.append('    if (value) *value = m_any_attributes[i].value;')
        C.append('    return true;')
        C.append('}')
        C.append('struct %s_unmarshal_helper : lmx::c_unmarshal_helper {' % c.name)
        C.append('    %s& o;' % q)
        C.append('    %s_unmarshal_helper(lmx::c_xml_reader& r, %s& obj) : lmx::c_unmarshal_helper(r, CONTENT_ELEMENTS, true), o(obj) {}' % (c.name, q))
        C.append('    bool KeepsUnknownAttributes() const override { return true; }')
        C.append('    lmx::elmx_error KeepAttribute(lmx::c_xml_reader&, const lmx::c_xml_attribute& a) override {')
        C.append('        o.m_any_attributes.push_back(lmx::c_any_attribute{a.uri, a.qname, lmx::ToUtf8(a.value)});')
        C.append('        return 0;')
        C.append('    }')
        C.append('    lmx::elmx_error UnmarshalChildren(lmx::c_xml_reader& r) override {')
        C.append('        lmx::elmx_error code = 0;')
        C.append('        // Every element of another namespace is kept; an element of the core namespace ends the list.')
        C.append('        while (r.AtStart() && r.CurrentUri() != kNamespaceUri) {')
        C.append('            r.SetProgramLine(__LINE__);')
        C.append('            std::string item = r.CurrentQName();')
        C.append('            auto& entry = o.m_entries.AppendNew();')
        C.append('            if ((code = r.CaptureElement(entry.GetElementForChange()))) return r.ReportError(code, item);')
        C.append('            if ((code = lmx::MoveOn(r))) return code;')
        C.append('        }')
        C.append('        return 0;')
        C.append('    }')
        C.append('};')
        C.append('lmx::elmx_error %s::unmarshal(lmx::c_xml_reader& r, const std::string& name) { %s_unmarshal_helper h(r, *this); return h.unmarshal(name); }' % (q, c.name))
        C.append('void %s::MarshalAttributes(lmx::c_xml_writer& w) const {' % q)
        C.append('    for (const auto& a : m_any_attributes) w.WriteAttribute(a.name, a.value);')
        C.append('}')
        C.append('lmx::elmx_error %s::MarshalChildren(lmx::c_xml_writer& w) const {' % q)
        C.append('    for (const auto& e : m_entries) { if (lmx::elmx_error code = e->Marshal(w)) return code; }')
        C.append('    return 0;')
        C.append('}')
        C.append('lmx::elmx_error %s::Marshal(lmx::c_xml_writer& w, std::string_view name) const {' % q)
        C.append('    lmx::c_element_scope scope(w);')
        C.append('    w.StartElement(name);')
        C.append('    w.SelectNamespaces(kNamespaceMap);')
        C.append('    w.WriteNamespaceAttributes(%s);' % ('true' if self.s.xsi else 'false'))
        C.append('    // The captured texts may use prefixes that were declared on ancestors in the')
        C.append('    // document they came from: declare those bindings here so that the written')
        C.append('    // document stays readable.')
        C.append('    // The prefixes of the kept attributes are bound here first: the attributes stand on')
        C.append('    // this element.')
        C.append('    lmx::c_namespace_map declared = w.DeclaredNamespaces();')
        C.append('    for (const auto& [prefix, uri] : lmx::AttributeBindingsToDeclare(declared, m_any_attributes)) {')
        C.append('        w.WriteNamespaceDeclaration(prefix, uri);')
        C.append('        declared.emplace_back(prefix, uri);')
        C.append('    }')
        C.append('    std::vector<lmx::c_any_info> entries;')
        C.append('    for (const auto& e : m_entries) if (e->IsComplete()) entries.push_back(e->GetElement());')
        C.append('    for (const auto& [prefix, uri] : lmx::ContextBindingsToDeclare(declared, entries))')
        C.append('        w.WriteNamespaceDeclaration(prefix, uri);')
        C.append('    MarshalAttributes(w);')
        C.append('    if (lmx::elmx_error code = MarshalChildren(w)) return code;')
        C.append('    w.EndElement(name);')
        C.append('    return 0;')
        C.append('}')


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    if len(sys.argv) != 4:
        sys.stderr.write("usage: gen_binding.py SCHEMA OUT_HEADER OUT_SOURCE\n")
        sys.exit(2)
    schema, out_h, out_c = sys.argv[1:4]
    s = parse(schema)
    g = Gen(s)
    g.gen()
    with open(out_h, 'w', encoding='utf-8') as f:
        f.write('\n'.join(g.h) + '\n')
    with open(out_c, 'w', encoding='utf-8') as f:
        f.write('\n'.join(g.c) + '\n')


if __name__ == '__main__':
    main()
