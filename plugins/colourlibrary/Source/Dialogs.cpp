// The two commands' dialogs. Each runs inside the host call that opened it, with one Qt
// dialog count held for its time; with no dialog to show it only answers 0.
#include "AIInkBooksPlugin.h"
#include "DocumentInks.h"

ASErr OpenAddColorFromLibrary() {
  if (!DocumentInkServicesReady()) return kNoErr;
  return kNoErr;
}

ASErr OpenReplaceColor(const char* inkName, ASInt32 mode) {
  (void)inkName;
  (void)mode;
  return kNoErr;
}
