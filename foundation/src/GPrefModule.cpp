/*
 * Keeps preferences in memory as sections of keys and text values, and converts them to and from a
 * quoted text format framed by #BEGINPREFS and #ENDPREFS. The base module holds the sections, the
 * transactions and the conversion to bytes, while the derived modules tie them to a file, a text
 * in memory or a file guarded by a lock. Changes set modified_; DoSave does nothing without it and
 * clears it after a successful write, and DoLoad replaces the sections and drops unsaved changes.
 */
#include "foundation/GPrefModule.h"

#include "foundation/GBin2TextStream.h"
#include "foundation/GFile.h"
#include "foundation/GLockFile.h"

#include "platform/os/os.h"

#include <memory>

namespace {
GString Ascii(const char* s) { return GString(s); }

// Decides by trial: an encoding that turns one letter into two bytes counts as wide. Null counts
// as not wide.
bool IsWideEncoding(GEncoding* e) { return e && GString("A").ConvertTo(e).GetLength() == 2; }

GBuffer ToAsciiKey(const GString& s) { return s.ConvertTo(GASCIIEncoding::GetInstance()); }

// Refuses a value beyond the limit: the text is damaged or not a preferences file.
void CheckValueLength(const GString& value)
{
    // GetLength counts bytes, so a Unicode value of 10 bytes has 5 units; other encodings are
    // measured in bytes.
    int32_t units = value.GetLength();
    if (value.GetEncoding() == GUnicodeEncoding::GetInstance())
        units /= 2;
    if (units > kGPrefMaxValueUnits)
        throw GSimpleException(kGErrInvalidData);
}

// Reads one block of quoted key and value pairs, with keyOf turning each key into the form the
// dictionary stores. It returns true only when a word starting with '#' closes the block. On
// false, or when CheckValueLength throws, out keeps the pairs read before that point, so callers
// must not take a non-empty result for a complete one.
template <class Dict, class KeyOf>
bool ReadDictBlock(GBin2TextStream& in, Dict& out, KeyOf keyOf)
{
    out.Clear();
    GString word;
    if (!in.ReadWord(word) || word != Ascii("#BEGINDICT"))
        return false;
    in.SkipBlanks(true);
    GString key, value, rest;
    for (;;) {
        in.SkipBlanks(false);
        if (in.AtQuote()) {
            if (!in.ReadQuoted(key))
                return false;
        } else {
            if (!in.ReadWord(word))
                return false;
            GBuffer w = word.ConvertTo(GASCIIEncoding::GetInstance());
            if (w.GetLength() > 0 && w.GetData()[0] == '#') {
                in.ReadLine(rest);  // "#ENDDICT" or any other marker ends the block
                return true;
            }
            return false;
        }
        in.SkipBlanks(false);
        if (!in.AtQuote() || !in.ReadQuoted(value))
            return false;
        CheckValueLength(value);
        in.ReadLine(rest);  // text after the value on its line is ignored
        out.Set(keyOf(key), value);
    }
}
}  // namespace

// ---------------------------------------------------------------- dictionary text

bool GReadDictText(GBin2TextStream& in, GBufferStringDict& out)
{
    return ReadDictBlock(in, out, [](const GString& k) { return ToAsciiKey(k); });
}

bool GReadDictText(GBin2TextStream& in, GStringStringDict& out)
{
    return ReadDictBlock(in, out, [](const GString& k) { return k; });
}

// Appends s to text so that it can stand between double quotes on one line. A CR, an LF, or a pair
// of them in either order becomes a single \n escape, so "a", CR, LF, "b" yields one escape and
// not two. Backslashes are doubled; otherwise a value such as C:\temp would be read back with a
// tab in it.
void GAppendEscaped(const GString& s, std::u16string& text)
{
    GBuffer u = s.ToUnicode();
    int32_t n = u.GetUnitCount();
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = u.GetUnit(i);
        switch (c) {
        case u'\t':
            text += u"\\t";
            break;
        case u'\n':
            text += u"\\n";
            if (i + 1 < n && u.GetUnit(i + 1) == u'\r')
                ++i;
            break;
        case u'\r':
            text += u"\\n";
            if (i + 1 < n && u.GetUnit(i + 1) == u'\n')
                ++i;
            break;
        case u'"':
            text += u"\\\"";
            break;
        case u'\\':
            text += u"\\\\";
            break;
        default:
            text += c;
            break;
        }
    }
}

namespace {
template <class Dict, class KeyText>
void WriteDictBlock(const Dict& dict, std::u16string& text, KeyText keyText)
{
    text += u"#BEGINDICT\r\n";
    dict.ForEach([&](const auto& k, const GString& v) {
        text += u'"';
        GAppendEscaped(keyText(k), text);
        text += u"\" \"";
        GAppendEscaped(v, text);
        text += u"\"\r\n";
    });
    text += u"#ENDDICT\r\n";
}
GString KeyAsText(const GBuffer& k) { return GString(k, GASCIIEncoding::GetInstance()); }
}  // namespace

void GWriteDictText(const GBufferStringDict& dict, std::u16string& text) { WriteDictBlock(dict, text, KeyAsText); }

void GWriteDictText(const GStringStringDict& dict, std::u16string& text)
{
    WriteDictBlock(dict, text, [](const GString& k) { return k; });
}

// ---------------------------------------------------------------- list reader

GBuffer GDictSectionKey(const GString& name) { return ToAsciiKey(name); }

// The order of the members matters: text is built on buffered, so buffered must be constructed
// first and destroyed last.
struct GDictListScanner::Parts {
    Parts(GInStream& in, GEncoding* encoding) : buffered(in, 1024), text(buffered, encoding) {}
    GBufferedInStreamDecorator buffered;
    GBin2TextStream text;
};

// text_ points into the object parts_ owns, so parts_ has to be initialized before it, which means
// declared before it in the class.
GDictListScanner::GDictListScanner(GInStream& in, GEncoding* encoding)
    : parts_(std::make_unique<Parts>(in, encoding)), text_(&parts_->text)
{
}

// Defined here because unique_ptr needs the complete Parts type to delete it.
GDictListScanner::~GDictListScanner() = default;

bool GDictListScanner::ReadWord(GString& out) { return text_->ReadWord(out); }

// Quoted text is a name and anything else a word. A quote that cannot be read to its end gives
// kBrokenName, so the caller can tell damage from the end of the text.
GDictListScanner::Item GDictListScanner::Next(GString& out)
{
    text_->SkipBlanks(true);
    if (text_->AtQuote())
        return text_->ReadQuoted(out) ? kName : kBrokenName;
    return text_->ReadWord(out) ? kWord : kEndOfText;
}

std::unique_ptr<GInStream> GDictListScanner::OpenFile(const GPathName& path)
{
    if (!path.IsFile())
        return nullptr;
    auto in = std::make_unique<GFileInStream>(path);
    // Checked before any content is read, so an oversized file is refused early; a missing file
    // gives null instead of an exception.
    if (in->GetSize() > kGPrefMaxFileBytes)
        throw GSimpleException(kGErrInvalidData);
    return in;
}

// ---------------------------------------------------------------- module

GPrefModule::GPrefModule(GEncoding* encoding) : sections_(7) { GSetSharedInstance(encoding_, encoding); }

GPrefModule::~GPrefModule()
{
    delete backup_;
    GRefCount::Release(encoding_);
}

// The result refers to the stored text or to the shared empty string, so it must not be kept
// across changes to the sections. A missing key and an empty value look alike here; Has tells them
// apart.
const GString& GPrefModule::Get(const GBuffer& section, const GBuffer& key)
{
    if (GPrefSection* s = sections_.Lookup(section))
        if (const GString* v = s->Lookup(key))
            return *v;
    return GEmptyString();
}

void GPrefModule::Set(const GBuffer& section, const GBuffer& key, const GString& value)
{
    modified_ = true;
    GPrefSection* s = sections_.Lookup(section);
    if (!s)
        s = &sections_.Insert(section, GPrefSection(7));
    s->Set(key, value);
}

bool GPrefModule::Has(const GBuffer& section, const GBuffer& key)
{
    const GPrefSection* s = sections_.Lookup(section);
    return s && s->Lookup(key);
}

void GPrefModule::BeginTransaction()
{
    // Only the outermost call takes the copy that a rollback returns to; nested calls just raise
    // the depth. The modified flag is saved as well, so undoing the changes does not leave the
    // module marked as changed.
    if (depth_++ == 0) {
        delete backup_;
        backup_ = new GPrefSections(sections_);
        savedModified_ = modified_;
        keep_ = false;
    }
}

void GPrefModule::EndTransaction(bool keep)
{
    if (depth_ <= 0)
        return;  // unpaired: nothing to end
    // One keep at any level keeps everything: an inner end with true followed by an outer end with
    // false still leaves the changes in place.
    keep_ = keep_ || keep;
    if (--depth_ > 0)
        return;
    if (!keep_ && backup_) {
        sections_ = *backup_;
        modified_ = savedModified_;
    }
    delete backup_;
    backup_ = nullptr;
}

// Writes the value to the live sections and to the backup, so it survives a rollback.
// savedModified_ is set too; otherwise the rollback would restore a clean flag and DoSave would
// skip the value.
void GPrefModule::SetPermanent(const GBuffer& section, const GBuffer& key, const GString& value)
{
    Set(section, key, value);
    if (depth_ > 0 && backup_) {
        GPrefSection* s = backup_->Lookup(section);
        if (!s)
            s = &backup_->Insert(section, GPrefSection(7));
        s->Set(key, value);
        savedModified_ = true;
    }
}

// Returns 0 when the section existed and -1 when it did not; the module is marked as changed in
// both cases.
int32_t GPrefModule::RemoveSection(const GBuffer& section)
{
    modified_ = true;
    return sections_.Remove(section) ? 0 : -1;
}

void GPrefModule::SetEncoding(GEncoding* encoding) { GSetSharedInstance(encoding_, encoding); }

// Appends to out without clearing it, as GetKeys does, whereas GetSection empties its result
// first.
void GPrefModule::GetSectionNames(GBufferArray& out)
{
    sections_.ForEach([&](const GBuffer& k, const GPrefSection&) { out.Append(k); });
}

void GPrefModule::GetSection(const GBuffer& section, GPrefSection& out)
{
    out.Clear();
    if (const GPrefSection* s = sections_.Lookup(section))
        s->ForEach([&](const GBuffer& k, const GString& v) { out.Set(k, v); });
}

void GPrefModule::GetKeys(const GBuffer& section, GBufferArray& out)
{
    if (const GPrefSection* s = sections_.Lookup(section))
        s->ForEach([&](const GBuffer& k, const GString&) { out.Append(k); });
}

void GPrefModule::Remove(const GBuffer& section, const GBuffer& key)
{
    modified_ = true;
    if (GPrefSection* s = sections_.Lookup(section))
        s->Remove(key);
}

// Values from other win over those here, and keys found only here stay. Sections of other without
// keys are not created, because the copying goes key by key through Set.
void GPrefModule::MergeFrom(GPrefModule& other)
{
    // A copy first: other may be this module.
    GPrefSections copy(other.sections_);
    copy.ForEach([&](const GBuffer& name, const GPrefSection& s) {
        s.ForEach([&](const GBuffer& k, const GString& v) { Set(name, k, v); });
    });
}

GBuffer GPrefModule::WriteBytes(GEncoding* encoding) const
{
    if (!encoding)
        encoding = GUnicodeEncoding::GetInstance();
    std::u16string text = u"#BEGINPREFS\r\n";
    sections_.ForEach([&](const GBuffer& name, const GPrefSection& s) {
        if (s.GetCount() == 0)
            return;  // sections without keys are not written
        text += u"\r\n\"";
        GAppendEscaped(KeyAsText(name), text);
        text += u"\"\r\n";
        GWriteDictText(s, text);
    });
    text += u"\r\n#ENDPREFS\r\n";
    // The constructor takes a length in bytes, two for each UTF-16 unit.
    GString units(text.data(), int32_t(text.size() * 2), GUnicodeEncoding::GetInstance());
    GBuffer out;
    if (IsWideEncoding(encoding)) {
        // Only wide output gets a byte order mark; other encodings start directly with
        // #BEGINPREFS.
        const unsigned char bom[2] = {0xFF, 0xFE};
        out.Append(bom, 2);
        out.Append(units.ConvertTo(encoding));
    } else {
        out = units.ConvertTo(encoding);
    }
    return out;
}

void GPrefModule::WriteText(GOutStream& out, GEncoding* encoding) const { out.Write(WriteBytes(encoding)); }

GString GPrefModule::WriteToString() const
{
    GBuffer bytes = WriteBytes(GUnicodeEncoding::GetInstance());
    // Drops the two bytes of the mark that WriteBytes puts in front of Unicode output, since a
    // string in memory does not need it.
    return GString(bytes.GetData() + 2, bytes.GetLength() - 2, GUnicodeEncoding::GetInstance());
}

void GPrefModule::ReadSections(const GPathName& file, GEncoding* encoding)
{
    GDictBufferReader reader(sections_, Ascii("#BEGINPREFS"), Ascii("#ENDPREFS"));
    damaged_ = false;
    reader.ReadFile(file, encoding);
    // A damaged text loads as far as it could be read and reports nothing (a load of
    // all modules goes on to the next one); the next save keeps the damaged file
    // beside the new one, so that what could not be read is not lost.
    damaged_ = reader.WasDamaged();
}

void GPrefModule::WriteFile(const GPathName& file, GEncoding* encoding)
{
    GExceptionContextScope scope(file);
    std::string path = file.GetFileSystemPath();
    std::string folder = qxos::FolderOf(path);
    if (!folder.empty() && !qxos::IsDirectory(folder) && !qxos::MakeDirectories(folder))
        throw PWin32SystemException(qxos::LastError());
    // The damaged file is copied before the new one replaces it, so app.prefs is kept as
    // app.prefs.damaged. If the copy fails the exception leaves the original untouched, and
    // damaged_ stays set so that the next save tries again.
    if (damaged_ && qxos::PathExists(path)) {
        std::string old;
        if (!qxos::ReadWholeFile(path, old, uint64_t(kGPrefMaxFileBytes) * 2) ||
            !qxos::WriteFileAtomically(path + ".damaged", old.data(), old.size()))
            throw PWin32SystemException(qxos::LastError());
        damaged_ = false;
    }
    GWriteFileAtomically(file, WriteBytes(encoding));
}

// ---------------------------------------------------------------- file module

GPrefFileModule::GPrefFileModule(const GPathName& path, GEncoding* encoding) : GPrefModule(encoding), path_(path)
{
    try {
        // The qualified name states what holds during construction anyway: a DoLoad of a derived
        // class cannot run yet.
        GPrefFileModule::DoLoad();
    } catch (const GException&) {
        // An unreadable or damaged file: the module keeps what could be read.
    }
}

void GPrefFileModule::DoLoad()
{
    modified_ = false;
    sections_.Clear();
    GExceptionContextScope scope(path_);
    path_.RequireAbsolute();
    ReadSections(path_, encoding_);
}

void GPrefFileModule::DoSave()
{
    if (!modified_)
        return;
    path_.RequireAbsolute();
    WriteFile(path_, encoding_);
    // Cleared only after the write, so a save that throws leaves the changes marked and can be
    // repeated.
    modified_ = false;
}

// The module moves to the new path for later loads and saves too. Setting modified_ forces the
// write even when nothing has changed.
void GPrefFileModule::SaveAs(const GPathName& path)
{
    path_ = path;
    modified_ = true;
    DoSave();
}

// ---------------------------------------------------------------- memory module

GPrefMemoryModule::GPrefMemoryModule() : GPrefModule(nullptr) {}

// saved_ plays the part of the file: the text is parsed into it, DoLoad copies it to the live
// sections, and DoSave copies them back.
GPrefMemoryModule::GPrefMemoryModule(const GString& text) : GPrefModule(nullptr)
{
    GMemoryInStream in(text.GetBuffer());
    GDictBufferReader reader(saved_, Ascii("#BEGINPREFS"), Ascii("#ENDPREFS"));
    reader.Read(in, text.GetEncoding());
    GPrefMemoryModule::DoLoad();
}

void GPrefMemoryModule::DoLoad()
{
    modified_ = false;
    sections_ = saved_;
}

void GPrefMemoryModule::DoSave()
{
    if (!modified_)
        return;
    saved_ = sections_;
    modified_ = false;
}

// ---------------------------------------------------------------- shared file module

GPrefSharedFileModule::GPrefSharedFileModule(const GPathName& path, GEncoding* encoding)
    : GPrefModule(encoding), path_(path)
{
    try {
        GPrefSharedFileModule::DoLoad();
    } catch (const GException&) {
    }
}

// Places the lock beside the file by lengthening its extension, so a name ending in .txt gets a
// lock ending in .txtlock.
void GPrefSharedFileModule::GetLockPath(GPathName& out) const
{
    out = path_;
    GString ext;
    path_.GetExtension(ext);
    ext.Append(Ascii("lock"));
    out.SetExtension(ext);
}

namespace {
void RequireLock(const GLockFileGuard& guard)
{
    if (!guard.IsLocked())
        throw GSimpleException(kGErrCouldNotLock);
}
}  // namespace

void GPrefSharedFileModule::DoLoad()
{
    modified_ = false;
    sections_.Clear();
    GExceptionContextScope scope(path_);
    path_.RequireAbsolute();
    // Without a file there is nothing to read, so the module stays empty and no lock is requested.
    if (!path_.IsFile())
        return;
    GPathName lockPath;
    GetLockPath(lockPath);
    GLockFileGuard guard(lockPath, kGLockRead, true, kGPrefLockTimeoutMs);
    RequireLock(guard);
    ReadSections(path_, nullptr);
}

void GPrefSharedFileModule::DoSave()
{
    if (!modified_)
        return;
    path_.RequireAbsolute();
    GPathName lockPath;
    GetLockPath(lockPath);
    // The guard lives until the method returns, so the lock covers all of WriteFile, including the
    // copy of a damaged file.
    GLockFileGuard guard(lockPath, kGLockWrite, true, kGPrefLockTimeoutMs);
    RequireLock(guard);
    WriteFile(path_, encoding_);
    modified_ = false;
}
