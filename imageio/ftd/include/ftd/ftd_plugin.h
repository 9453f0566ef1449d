// The contract of the file-type plug-ins, their base class, and the process-wide registration
// and instance cache of plug-ins by key and selection.
#pragma once

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tlist.h>

class FTD_IContextPlugin;

class FTD_IPlugin : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(FTD_IPlugin)
 public:
  // Examines the file behind `buffer` at `position` and fills the ticket up to `level`;
  // answers a result code of the detection (0 found, 1 not found, 4 no image there, ...).
  virtual QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                              QX_TInt32 imageTypes) = 0;
  virtual bool ReservedFlag() const = 0;
  // A plug-in that answers for one whole file, or null (then ImageInfo is asked).
  virtual FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                                  QX_TInt32 imageTypes, const QX_TList& plugins) = 0;
  // True when the plug-in's work may overlap other plug-ins' work.
  virtual bool IsReentrant(QX_TInt32 level) const { (void)level; return false; }
  bool IsShareable(QX_TInt32 level) const { return IsReentrant(level); }
};

class FTD_IContextPlugin : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(FTD_IContextPlugin)
 public:
  virtual QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) = 0;
  virtual const QX_TList& GetPluginList() const = 0;
  virtual bool IsShareable(QX_TInt32 level) const { (void)level; return false; }
};

class FTD_TPlugin : public QX_TObject, public virtual FTD_IPlugin {
  QX_DECLARE_CLASS(FTD_TPlugin)

 public:
  explicit FTD_TPlugin(const QX_TString& name = QX_TString()) : m_name(name) {}
  // Registers the providers "FTD_TPlugin" and "FTD_TPluginExtMap" with the dynamic loader.
  static bool InitialiseClass();
  const QX_TString& Name() const { return m_name; }

  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32 imageTypes) override;
  bool ReservedFlag() const override { return false; }
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL&, IOB_IBuffer&, QX_TInt32, QX_TInt32, const QX_TList&) override {
    return nullptr;
  }

 private:
  QX_TString m_name;
};

// A creator receives the selection text of its pair and returns a new plug-in.
typedef FTD_IPlugin* (*FTD_TPluginCreator)(const QX_TString& selection);

// Registers a creator under the provider "FTD_TPlugin" of the dynamic loader.
void FTD_RegisterPlugin(const QX_TString& key, FTD_TPluginCreator creator);
// The plug-in of (key, selection), created on first use and kept for the process;
// IOB_EDynamicLoaderNoSuchCreator when no module provides the key.
FTD_IPlugin* FTD_GetPlugin(const QX_TString& key, const QX_TString& selection);
