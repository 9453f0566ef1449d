// The interface of a display-image manager and the helpers its core and front end share:
// named configurations, generator parameters from request options, display-image tickets of a
// proxy, and the choice of the best display image among a proxy's tickets.
#pragma once

#include <dig/dig_core.h>
#include <iobase/iob_image_ticket.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_tlist.h>
#include <QXTypes/qx_turl.h>

class DIM_IWrap : public virtual QX_IInterface {
  QX_DECLARE_INTERFACE(DIM_IWrap)

 public:
  // Display-image types: 2 icon, anything else a preview (1).
  static constexpr QX_TInt32 kPreview = 1;
  static constexpr QX_TInt32 kIcon = 2;

  virtual bool AddDisplayImagesP(const QX_TDict& configuration, QX_TList& result, const QX_TURL& file,
                                 QX_TUInt32 position, bool accurate, QX_TInt32 type, const QX_TURL& job) = 0;
  virtual bool AddDisplayImagesP(const QX_TDict& configuration, IOB_TImageProxy& proxy, bool accurate, QX_TInt32 type,
                                 const QX_TURL& job) = 0;
  virtual bool CreateDisplayImageP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file,
                                   QX_TUInt32 position, const QX_TDict& options, bool accurate, bool skipin,
                                   QX_TInt32 type, const QX_TURL& requested, const QX_TString& text,
                                   const QX_TURL& job) = 0;
  virtual bool CreateDisplayImageP(const QX_TDict& configuration, IOB_TImageProxy& proxy, const QX_TDict& options,
                                   bool accurate, bool skipin, QX_TInt32 type, const QX_TURL& requested,
                                   const QX_TString& text, const QX_TURL& job) = 0;
  virtual QX_TString GetText() { return QX_TString(); }
  virtual bool GetUniqueFileNameP(const QX_TDict& configuration, QX_TURL& out, const QX_TURL& file, QX_TUInt32 position,
                                  QX_TInt32 type, const QX_TURL& job) = 0;
  virtual bool ReleaseUniqueFileNameP(const QX_TURL& displayimage) = 0;
  virtual QX_TInt32 GetState() { return 0; }

  // ---- helpers
  // The configuration "/Resources/Modules/DIM/<name>" of the configuration store; false (out
  // untouched) when it is absent or invalid. Never raises.
  static bool GetConfiguration(const QX_TString& name, QX_TDict& out);
  // All eight keys present in their kinds ("SearchPath" list, "DIP" text, "IconSize" integer,
  // "PreviewLow", "PreviewMedium", "PreviewHigh" reals, "IconFormat", "PreviewFormat" texts).
  static bool ValidateConfiguration(const QX_TDict& configuration);
  // The generator parameters of a request: "Dim.*" options, else the source ticket's values.
  static DIG_TParameters& GetParameters(DIG_TParameters& out, const IOB_TImageTicket& source, const QX_TDict& options,
                                        QX_TUInt32 iconsize);
  static QX_TString TypeName(QX_TInt32 type);
  static QX_TListNode* FindTicket(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 imagetype, QX_TInt32 related);
  static QX_TListNode* AddImageTicket(IOB_TImageProxy& proxy, const QX_TURL& url, QX_TInt32 type);
  static void AddImageTickets(IOB_TImageProxy& proxy, const QX_TList& urls, QX_TInt32 type);
  // Rows and columns of the ticket's image (0xFFFFFFFF each when unknown).
  static void GetPixelSize(const IOB_TImageTicket& ticket, QX_TUInt32& rows, QX_TUInt32& columns);
  static void RefSize(QX_TInt32 type, QX_TUInt32& rows, QX_TUInt32& columns, const DIG_TParameters& parameters,
                      const IOB_TImageTicket& ticket);
  static QX_TListNode* FindBest(const DIG_TParameters& parameters, IOB_TImageProxy& proxy, bool skipin,
                                const QX_TList& encodings, QX_TInt32 type, bool onlyfull, QX_TUInt32* outrows = nullptr,
                                QX_TUInt32* outcols = nullptr);
  static bool ValidateImageTicket(const DIG_TParameters& parameters, const IOB_TImageTicket& candidate,
                                  QX_TUInt32 refrows, QX_TUInt32 refcols, const IOB_TImageTicket& best,
                                  const QX_TList& encodings, bool ignorealpha, QX_TUInt32 altrows, QX_TUInt32 altcols);
};
