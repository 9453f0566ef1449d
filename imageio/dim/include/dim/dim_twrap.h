// The front end of the display-image manager: built with a configuration name, it reads that
// configuration from the configuration store and forwards every operation of DIM_IWrap to a
// local manager core, or to the display-image server module "DIM_PROXYWRAP" (loaded from the
// plug-in's own folder only) when the configuration store is served by a configuration server.
// There is no fallback to the local core when the server is wanted.
#pragma once

#include <dim/dim_core.h>

#include <memory>

#define DIM_WRAP_EXCEPTION_FAMILY(X)          \
  X(DIM_EWrap, QX_EException)                 \
  X(DIM_EWrapInvalidConfiguration, DIM_EWrap) \
  X(DIM_EWrapCannotConnectDIM, DIM_EWrap)     \
  X(DIM_EWrapCannotCreateSubtask, DIM_EWrap)

DIM_WRAP_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

extern "C" bool __QX_INITIALIZATION_FUNCTION_DIM__();

class DIM_TWrap : public QX_TObject, public virtual DIM_IWrap {
  QX_DECLARE_CLASS(DIM_TWrap)

 public:
  DIM_TWrap() : DIM_TWrap(QX_TString("Default")) {}
  // DIM_EWrapInvalidConfiguration (the name as message) without a valid configuration,
  // DIM_EWrapCannotConnectDIM when no manager can be reached.
  explicit DIM_TWrap(const QX_TString& configuration);
  ~DIM_TWrap() override;

  // The number of display-image tickets (previews) added to the proxy; 0 after a logged
  // exception.
  QX_TUInt32 AddDisplayImages(IOB_TImageProxy& proxy, bool accurate);
  bool UsesServer() const { return server; }
  const QX_TDict& Configuration() const { return configuration; }

  bool AddDisplayImagesP(const QX_TDict& c, QX_TList& result, const QX_TURL& file, QX_TUInt32 position, bool accurate,
                         QX_TInt32 type, const QX_TURL& job) override {
    return inner->AddDisplayImagesP(c, result, file, position, accurate, type, job);
  }
  bool AddDisplayImagesP(const QX_TDict& c, IOB_TImageProxy& proxy, bool accurate, QX_TInt32 type,
                         const QX_TURL& job) override {
    return inner->AddDisplayImagesP(c, proxy, accurate, type, job);
  }
  bool CreateDisplayImageP(const QX_TDict& c, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                           const QX_TDict& options, bool accurate, bool skipin, QX_TInt32 type,
                           const QX_TURL& requested, const QX_TString& text, const QX_TURL& job) override {
    return inner->CreateDisplayImageP(c, out, file, position, options, accurate, skipin, type, requested, text, job);
  }
  bool CreateDisplayImageP(const QX_TDict& c, IOB_TImageProxy& proxy, const QX_TDict& options, bool accurate,
                           bool skipin, QX_TInt32 type, const QX_TURL& requested, const QX_TString& text,
                           const QX_TURL& job) override {
    return inner->CreateDisplayImageP(c, proxy, options, accurate, skipin, type, requested, text, job);
  }
  QX_TString GetText() override { return inner->GetText(); }
  bool GetUniqueFileNameP(const QX_TDict& c, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position, QX_TInt32 type,
                          const QX_TURL& job) override {
    return inner->GetUniqueFileNameP(c, out, file, position, type, job);
  }
  bool ReleaseUniqueFileNameP(const QX_TURL& displayimage) override {
    return inner->ReleaseUniqueFileNameP(displayimage);
  }
  QX_TInt32 GetState() override { return inner->GetState(); }

  static bool InitialiseClass();

 private:
  DIM_IWrap* Connect();

  std::unique_ptr<DIM_IWrap> inner;
  bool server = false;
  QX_TDict configuration;
};
