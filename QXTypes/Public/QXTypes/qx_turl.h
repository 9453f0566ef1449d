// QX_TURL: the name of a file or network resource as seven parts (scheme, user, password,
// host, port, path, parameters), with an escaped text form, path arithmetic, parameters,
// comparisons, a hash, binary packing (class code 67) and a typed text form; and the
// translation between "file" URLs and local file names.
//
// Texts longer than kMaxTextLength units are refused with QX_EIllegalURLName, so that no
// outside text can make the parser or the escaping work on unbounded input.
#pragma once

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tobject.h>
#include <QXTypes/qx_tstring.h>

#include <cstdio>
#include <iosfwd>
#include <string>

class QX_TURL : public QX_TObject,
                public virtual QX_IHashable,
                public virtual QX_IPrintable,
                public virtual QX_IScanable,
                public virtual QX_IHumanReadable {
  QX_DECLARE_CLASS(QX_TURL)

 public:
  static constexpr QX_TUInt32 kMaxTextLength = 32767;

  QX_TURL() = default;
  explicit QX_TURL(const QX_TString& text);
  QX_TURL(const QX_TURL& other) = default;
  // A relative text applied to a base URL.
  QX_TURL(const QX_TURL& base, const QX_TString& relative);
  // From scheme, host, path, parameters, port, user and password.
  QX_TURL(const QX_TString& scheme, const QX_TString& host, const QX_TString& path, const QX_TString& parameters,
          int port, const QX_TString& user, const QX_TString& password);
  QX_TURL& operator=(const QX_TURL& other) { return Assign(other); }

  virtual QX_TURL& Assign(const QX_TURL& other);
  virtual QX_TURL& SetText(const QX_TString& text);
  virtual QX_TURL& AddVolumeParameters();
  virtual QX_TString& GetText(QX_TString& out) const;
  QX_TString GetText() const {
    QX_TString t;
    return GetText(t);
  }
  virtual const QX_TString& GetScheme() const { return m_scheme; }
  // The scheme under the name the image readers and writers ask it by ("file", "embed", ...).
  const QX_TString& GetProtocol() const { return GetScheme(); }
  virtual const QX_TString& GetUser() const { return m_user; }
  virtual const QX_TString& GetPassword() const { return m_password; }
  virtual const QX_TString& GetHost() const { return m_host; }
  virtual QX_TInt32 GetPort() const { return m_port; }
  virtual const QX_TString& GetPath() const { return m_path; }
  virtual const QX_TString& GetParameters() const { return m_parameters; }
  virtual QX_TDict& GetParameterDict(QX_TDict& out) const;
  virtual QX_TString GetParameter(const QX_TString& name) const;
  virtual bool FindParameter(const QX_TString& name, QX_TString& value) const;
  virtual QX_TURL& SetScheme(const QX_TString& v);
  QX_TURL& SetProtocol(const QX_TString& v) { return SetScheme(v); }
  virtual QX_TURL& SetUser(const QX_TString& v);
  virtual QX_TURL& SetPassword(const QX_TString& v);
  virtual QX_TURL& SetHost(const QX_TString& v);
  virtual QX_TURL& SetPort(QX_TInt32 v);
  virtual QX_TURL& SetPath(const QX_TString& v);
  virtual QX_TURL& SetParameters(const QX_TString& v);
  virtual QX_TURL& SetParameterDict(const QX_TDict& dict);
  virtual QX_TURL& SetParameter(const QX_TString& name, const QX_TString& value);
  virtual QX_TURL GetParent() const;
  virtual QX_TURL GetChild(const QX_TString& name) const;
  virtual QX_TString GetRelativePath(const QX_TURL& other) const;
  // The path of `other` below this URL ("." for this URL itself); QX_EURLIsNoRelative when
  // `other` does not lie below it (GetRelativePath climbs out with "../" instead).
  QX_TString MakeRelative(const QX_TURL& other) const;
  virtual bool Contains(const QX_TURL& other) const;
  virtual bool IsWithin(const QX_TURL& other) const { return other.Contains(*this); }
  virtual QX_TString GetDirectory() const;
  virtual QX_TString GetFileName() const;
  virtual QX_TString GetBaseName() const;
  virtual QX_TString GetExtension() const;
  virtual QX_TURL& SetDirectory(const QX_TString& v);
  virtual QX_TURL& SetFileName(const QX_TString& v);
  virtual QX_TURL& SetBaseName(const QX_TString& v);
  virtual QX_TURL& SetExtension(const QX_TString& v);
  // The local file name of a "file" URL (QX_ENotALocalURL for other schemes;
  // QX_ERemovableMediumChanged when another volume than the recorded one holds it).
  virtual QX_TString& GetLocalName(QX_TString& out) const;
  QX_TString GetLocalName() const {
    QX_TString t;
    return GetLocalName(t);
  }
  virtual QX_TString& BuildText(QX_TString& out, bool escape) const;
  virtual QX_TURL GetParentURL() const { return GetParent(); }
  virtual QX_TURL GetChildURL(const QX_TString& name) const { return GetChild(name); }
  virtual bool Equals(const QX_TURL& other) const;
  virtual bool Differs(const QX_TURL& other) const { return !Equals(other); }
  virtual void ReadFrom(std::istream& in, const QX_TString& delimiters);
  virtual bool ReadFromFile(std::FILE* file, const QX_TString& delimiters);
  bool operator==(const QX_TURL& o) const { return Equals(o); }
  bool operator!=(const QX_TURL& o) const { return !Equals(o); }

  static QX_TURL FromLocalName(const QX_TString& localName);
  // This URL made the URL of a local file name (FromLocalName); the URL itself.
  QX_TURL& SetLocalName(const QX_TString& localName) { return *this = FromLocalName(localName); }
  static QX_TURL FromRawText(const QX_TString& text);
  struct Parts {
    QX_TString scheme, user, password, host, path, parameters;
    QX_TInt32 port = 0;
  };
  static void ParseText(const QX_TString& text, Parts& parts, bool decode);
  static QX_TString Encode(const QX_TString& text);
  static QX_TString EncodeParameter(const QX_TString& text);
  static QX_TString Decode(const QX_TString& text);
  static bool IsSafeText(const QX_TString& text);
  static QX_TString NormalizePath(const QX_TString& path);
  // Local shares (the share table of this machine): "share/rest" for a local path in a shared
  // folder, else empty; and the folder of a share, else empty.
  static QX_TString FindLocalShare(const QX_TString& localPath);
  static QX_TString GetShareFolder(const QX_TString& share);
  static void CheckRemovableMedium(const QX_TString& localName, const QX_TURL& url);
  static bool RegisterPackingCode();
  // Declares the cached table of network mounts out of date (it is read again on next use).
  static void ResetLocalNameCache();
  // The local name of a remote host's share that is mounted here, else empty.
  QX_TString MountedName() const;

  // QX_IHashable / QX_IPackable
  QX_TUInt32 Hash(int shift) const override;
  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new QX_TURL(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  // QX_IPrintable
  std::ostream& Print(std::ostream& out) const override;
  // QX_IScanable
  std::istream& Scan(std::istream& in) override;
  // QX_IHumanReadable
  bool WriteBody(QX_THumanReadableStream& stream) const override;
  bool ReadBody(QX_THumanReadableStream& stream) override;

 private:
  QX_TString m_scheme, m_user, m_password, m_host;
  QX_TInt32 m_port = 0;
  QX_TString m_path, m_parameters;
};
