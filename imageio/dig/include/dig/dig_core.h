// The display-image generator: writes one icon or preview of a source image through an
// acquisition pipe shaped by two pipe creators ("DIG_DisplayImagePipe", "DIG_IconPipe") to the
// wanted size, resolution, colour encoding, dot values and alpha, and ended by a writer.
#pragma once

#include <acquire/acq_filter.h>
#include <acquire/acq_pipe.h>

#include <QXTypes/qx_tdict.h>
#include <QXTypes/qx_turl.h>

// Trace mask of the generator.
inline constexpr QX_TUInt32 DIG_kTraceMask = 0x4000;

extern "C" bool __QX_INITIALIZATION_FUNCTION_DIG__();

class DIG_TParameters : public QX_TObject, public virtual QX_IPackable, public virtual QX_IPrintable {
  QX_DECLARE_CLASS(DIG_TParameters)

 public:
  DIG_TParameters() = default;
  DIG_TParameters(QX_TInt32 encoding, QX_TInt32 alpha, QX_TDouble vres, QX_TDouble hres, QX_TInt32 units,
                  QX_TUInt32 iconsize)
      : Encoding(encoding),
        AlphaPlane(alpha),
        VResolution(vres),
        HResolution(hres),
        ResolUnits(units),
        IconSize(iconsize) {}
  DIG_TParameters(const DIG_TParameters&) = default;
  DIG_TParameters& operator=(const DIG_TParameters&) = default;

  QX_IPacking& Pack(QX_IPacking& stream) const override;
  QX_IUnpacking& Unpack(QX_IUnpacking& stream) override;
  QX_IPackable* Clone() const override { return new DIG_TParameters(*this); }
  bool IsEqual(const QX_IPackable& other) const override;
  std::ostream& Print(std::ostream& out) const override;

  QX_TInt32 Encoding = 0;
  QX_TInt32 AlphaPlane = 4;
  QX_TDouble VResolution = 0.0;
  QX_TDouble HResolution = 0.0;
  QX_TInt32 ResolUnits = 3;
  QX_TUInt32 IconSize = 0;
};

class DIG_TCore : public QX_TObject {
  QX_DECLARE_CLASS(DIG_TCore)

 public:
  DIG_TCore() : DIG_TCore(DIG_TParameters(), QX_TDict(), QX_TDict()) {}
  DIG_TCore(const DIG_TParameters& parameters, const QX_TDict& pipeparams, const QX_TDict& maskparams);

  // Writers; false after a QX_EException (logged) or an interrupt. The CT writers write a
  // native CT file (ACQ_TCTConsumer), the JPEG writer a baseline JPEG.
  bool CreateDisplayImage_CT(const QX_TURL& url, const IOB_TImageTicket& ticket, bool withmasks);
  bool CreateIcon_CT(const QX_TURL& url, const IOB_TImageTicket& ticket);
  bool CreateIcon_JPEG(const QX_TURL& url, const IOB_TImageTicket& ticket);
  // The same writers over the pixel data (and masks) a pipe factory gives.
  bool CreateDisplayImage_CT(const QX_TURL& url, ACQ_TPipeFactory& pipes, bool withmasks);
  bool CreateIcon_CT(const QX_TURL& url, ACQ_TPipeFactory& pipes);
  // The JPEG icon of the pixel data a pipe factory gives (its first producer).
  bool CreateIcon_JPEG(const QX_TURL& url, ACQ_TPipeFactory& pipes);

  // The most producers the pipe factory of a CT display image of `ticket` allows: 1 without
  // masks; with masks one more than the entries of the ticket's "PixelMasks" list, or 3 when the
  // ticket has no such list.
  static QX_TUInt32 MaxProducers(const IOB_TImageTicket& ticket, bool withmasks);

  // The target of the pixel data whose global unit is `units`.
  ACQ_TPipeTarget MakeDescription(QX_TInt32 units) const;
  ACQ_ProducerRequest MakeProducerRequest(const ACQ_TProducerFlags& offers, QX_TUInt32 index, bool resolution) const;

  // The pipe creators.
  static QX_TUInt8 CreateDisplayImagePipe(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_TPipeTarget& target,
                                          const QX_TDict& params);
  static QX_TUInt8 CreateIconPipe(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_TPipeTarget& target,
                                  const QX_TDict& params);
  // The registered forms: the pipe factory hands creators a producer request, so the target
  // travels in its parameters (keys "Dig.Target.*", see DIG_TargetToRequest).
  static QX_TUInt8 DisplayImagePipeCreator(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_ProducerRequest& request,
                                           const QX_TDict& params);
  static QX_TUInt8 IconPipeCreator(ACQ_TPipeFactory& pipes, QX_TUInt8 index, const ACQ_ProducerRequest& request,
                                   const QX_TDict& params);
  static bool InitialiseClass();

  const DIG_TParameters& Parameters() const { return parameters; }
  const QX_TDict& PipeParameters() const { return pipeparams; }

 private:
  bool WriteCT(const QX_TURL& url, const IOB_TImageTicket& ticket, bool withmasks, const char* creator);
  bool WriteCT(const QX_TURL& url, ACQ_TPipeFactory& pipes, bool withmasks, const char* creator);

  DIG_TParameters parameters;
  QX_TDict pipeparams;
  QX_TDict maskparams;
};

// The target written into (and read back from) the parameters of a producer request.
ACQ_ProducerRequest DIG_TargetToRequest(const ACQ_TPipeTarget& target);
ACQ_TPipeTarget DIG_TargetFromRequest(const ACQ_ProducerRequest& request);
// The true-colour encoding an encoding stands for: IndexedRgb as Rgb, IndexedCmyk as Cmyk,
// NamedIndexed as NamedMultichannel; any other as itself.
QX_TInt32 DIG_TrueColorEncoding(QX_TInt32 encoding);
