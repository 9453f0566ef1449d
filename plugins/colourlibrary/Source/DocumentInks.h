// The document ink services of the colour library: the ink list read through "QD Ink Suite"
// and the actions that change the document (a book colour added as a swatch in the group named
// after its book, an ink replaced in the artwork).
#pragma once

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "HuemillInterface.h"
#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "zrw_aihandlers.h"

class ZRW_AIPlugin;

namespace HuemillQt {

// An ink of the ink manager's document ink list, valid until the list is rescanned.
using InkRef = ZR_InkRef;
// 0 to 3 the process inks cyan, magenta, yellow, black; larger values a host swatch reference.
using ColorEntry = std::uintptr_t;

// The colour a dialog paints a named colour with: RGB (0 to 1), Lab, and whether every
// conversion on the way stayed inside its destination gamut.
struct DisplayColor {
  double rgb[3] = {0, 0, 0};
  double lab[3] = {0, 0, 0};
  bool inGamut = true;
};

// The active document's inks and colours as the dialogs read them.
class DocumentInkListInterface {
 public:
  virtual ~DocumentInkListInterface() = default;
  virtual void UpdateInkList() = 0;
  virtual void GetUsedInks(std::vector<InkRef>& inks) = 0;
  virtual void GetEntryName(ColorEntry entry, std::string& name) = 0;
  virtual void GetInkName(InkRef ink, std::string& name) = 0;
  virtual int GetInkType(InkRef ink) = 0;
  virtual void GetInkBookLabel(InkRef ink, std::string& label) = 0;
  virtual void GetProcessInkName(int index, std::string& name) = 0;
  virtual void GetColorEntries(std::vector<ColorEntry>& entries) = 0;
  virtual bool IsEnabled() { return true; }
  virtual bool GetProcessInkColor(int index, DisplayColor& colour) = 0;
  virtual bool GetEntryColor(ColorEntry entry, DisplayColor& colour) = 0;
  virtual bool GetInkColor(InkRef ink, DisplayColor& colour) = 0;
  virtual bool GetInkCMYK(InkRef ink, double& c, double& m, double& y, double& k, bool& inGamut) = 0;
};

// Over "QD Ink Suite" (always the document list), the host's swatches and colour conversion and
// the dialog services' book records; holds no state.
class DocumentInkListImpl final : public DocumentInkListInterface {
 public:
  void UpdateInkList() override;
  void GetUsedInks(std::vector<InkRef>& inks) override;
  void GetEntryName(ColorEntry entry, std::string& name) override;
  void GetInkName(InkRef ink, std::string& name) override;
  int GetInkType(InkRef ink) override;
  void GetInkBookLabel(InkRef ink, std::string& label) override;
  void GetProcessInkName(int index, std::string& name) override;
  void GetColorEntries(std::vector<ColorEntry>& entries) override;
  bool GetProcessInkColor(int index, DisplayColor& colour) override;
  bool GetEntryColor(ColorEntry entry, DisplayColor& colour) override;
  bool GetInkColor(InkRef ink, DisplayColor& colour) override;
  bool GetInkCMYK(InkRef ink, double& c, double& m, double& y, double& k, bool& inGamut) override;
};

// One change of the document made from a dialog; the caller owns and deletes it.
class InkBookColorAction {
 public:
  virtual ~InkBookColorAction() = default;
  virtual bool ConvertInkToProcess(InkRef ink) = 0;
  virtual bool AddInkBookColor(const InkHandle& ink, bool ask) = 0;
  virtual bool ReplaceInk(const std::string& source, const std::string& target) = 0;
};

class DocumentInkActionsInterface : public QObject {
  Q_OBJECT
 public:
  virtual InkBookColorAction* NewInkBookColorAction() = 0;
 signals:
  // After every change the actions make, and whenever the ink manager announces "QD Inks Updated".
  void DocumentColorListChanged();
};

class DocumentInkActionsImpl final : public DocumentInkActionsInterface {
  Q_OBJECT
 public:
  // Relays "QD Inks Updated" of the ink manager as DocumentColorListChanged.
  class ZRInksUpdatedNotifier : public ZRW_AINotifier {
   public:
    ZRInksUpdatedNotifier(ZRW_AIPlugin* plugin, DocumentInkActionsImpl* actions);
    ASErr Notify(AINotifierMessage* message) override;

   private:
    DocumentInkActionsImpl* actions_;
  };
  // plugin may be null (no notifier: a caller outside the plug-in object).
  explicit DocumentInkActionsImpl(ZRW_AIPlugin* plugin);
  ~DocumentInkActionsImpl() override;
  InkBookColorAction* NewInkBookColorAction() override;
  void Changed() { emit DocumentColorListChanged(); }
  ZRW_AIPlugin* Plugin() const { return plugin_; }

 private:
  ZRW_AIPlugin* plugin_;
  ZRInksUpdatedNotifier* notifier_ = nullptr;
};

// Holds the host application context for the plug-in while it lives.
class DoInkBookColorAction final : public InkBookColorAction {
 public:
  explicit DoInkBookColorAction(DocumentInkActionsImpl* actions);
  ~DoInkBookColorAction() override;
  bool ConvertInkToProcess(InkRef ink) override { return ConvertInkToProcessEx(ink, true); }
  bool AddInkBookColor(const InkHandle& ink, bool ask) override;
  bool ReplaceInk(const std::string& source, const std::string& target) override {
    return ReplaceInkEx(source, target, true);
  }
  virtual bool ReplaceInkEx(const std::string& source, const std::string& target, bool allArt);
  virtual bool ConvertInkToProcessEx(InkRef ink, bool allArt);

 private:
  DocumentInkActionsImpl* actions_;
  void* context_ = nullptr;
};

// The display colour of a named colour and its host colour record; false (RGB 0) for a kind
// that gives none.
bool ComputeInkDisplayColor(const std::string& name, const AIColor& record, DisplayColor& colour);

// Null before Startup and after Shutdown.
DocumentInkListInterface* GetDocumentInkListService();
// The plug-in's document ink list, or one of the caller's own before Startup (the list holds no
// state, so both answer alike).
DocumentInkListInterface& CurrentDocumentInkList();
DocumentInkActionsInterface* GetDocumentInkActions();

}  // namespace HuemillQt

void CreateDocumentInkList();
void DestroyDocumentInkList();
inline void DeleteDocumentInkList() { DestroyDocumentInkList(); }
void CreateDocumentInkActions(ZRW_AIPlugin* plugin = nullptr);
void DestroyDocumentInkActions();
inline void DeleteDocumentInkActions() { DestroyDocumentInkActions(); }
bool DocumentInkServicesReady();

// The names of the used inks of the document ink list, in list order.
std::vector<std::string> GetUsedInkNames();
// Ink type as the dialogs see it (0 normal, 1 opaque, 2 technical, 3 varnish) from the ink
// manager's numbering (0 normal, 1 opaque, 2 varnish, 3 technical).
int DialogInkType(int inkManagerType);

// Adds the book colour as a swatch of the document (or brings the existing swatch up to date)
// and files it in the swatch group named after the book; false when nothing was added. ask:
// the user is asked before an existing swatch is updated.
bool AddInkBookColorToDocument(const VornInkHandle& ink, bool ask);
// A new art set of the group art of the layers the ink manager processes: every layer that
// prints and is visible, and the non-printing and hidden ones while the ink manager's
// preferences show them. Null when no set can be made; the caller disposes of it.
AIArtSet CollectProcessedLayerArt();
// Replaces the source ink by the target in the art of the processed layers; false on failure.
bool ReplaceInkInDocument(const std::string& source, const std::string& target, bool allArt);
// The CMYK values (1 is 100 %) of a document ink through "QD Ink Suite" and the host's colour
// conversion, and whether the ink lies inside the CMYK gamut; false (all 0, in gamut) for an ink
// the list does not hold.
bool GetInkCMYK(const std::string& name, double cmyk[4], bool* inGamut);
// Converts an ink of the document to its CMYK equivalent in the artwork; false when the list
// does not hold it.
bool ConvertInkToProcessInDocument(const std::string& name);
// The Lab values of a document ink (its own for a Lab colour at full strength, else through its
// CMYK values); false for an ink the list does not hold.
bool GetInkLab(const std::string& name, double lab[3]);
// The document's colour entries by name: the four process inks, then the spot swatches.
std::vector<std::string> GetColorEntryNames();
// The RGB (0 to 1) a colour of the document is shown with: a document ink, a process ink or a
// swatch, by name; false (white) for a name the document does not know.
bool GetColourRGB(const std::string& name, double rgb[3]);
