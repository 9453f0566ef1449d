// The icons of the search fields (the magnifier, the options button beside the chooser's search
// field and the clear button) and whether the host shows its dark theme. One provider is shared
// by every dialog while the plug-in runs; its pictures are the Qt widget manager's built-in
// images in the host theme's variant and follow the theme when it changes. A dialog or widget
// that finds no shared provider uses one of its own made from the plug-in's resources.
#pragma once

#include <QPixmap>

namespace HuemillQt {

class IconsInterface {
 public:
  virtual ~IconsInterface() = default;
  // The pixmaps stay owned by the provider; a theme change replaces them.
  virtual const QPixmap& GetSearchIcon() const = 0;
  virtual const QPixmap& GetOptionsIcon() const = 0;
  virtual const QPixmap& GetClearIcon() const = 0;
  virtual bool IsDarkMode() const = 0;
};

// The shared provider: built-in images 16046 (search), 16049 (options) and 16088 (clear) in the
// variant of the host theme, rebuilt when the theme flips.
class HuemillIconsImpl final : public IconsInterface {
 public:
  HuemillIconsImpl();
  ~HuemillIconsImpl() override;
  const QPixmap& GetSearchIcon() const override { return search_; }
  const QPixmap& GetOptionsIcon() const override { return options_; }
  const QPixmap& GetClearIcon() const override { return clear_; }
  bool IsDarkMode() const override { return dark_; }
  void Rebuild();

 private:
  static void ThemeChanged(void* owner);
  QPixmap search_, options_, clear_;
  bool dark_ = true;
};

// A provider of one dialog's own: each picture is "HuemillQt_Forward.png" of the plug-in's
// resources (the package stack), else the plug-in's drawn picture of that kind; always light.
class IconsDefaultImpl final : public IconsInterface {
 public:
  IconsDefaultImpl();
  const QPixmap& GetSearchIcon() const override { return search_; }
  const QPixmap& GetOptionsIcon() const override { return options_; }
  const QPixmap& GetClearIcon() const override { return clear_; }
  bool IsDarkMode() const override { return false; }

 private:
  QPixmap search_, options_, clear_;
};

// The published provider or null (none before the plug-in starts and after it shuts down).
IconsInterface* GetSharedIcons();
// Publishes a provider (null withdraws it); the caller keeps ownership.
void PublishSharedIcons(IconsInterface* icons);

}  // namespace HuemillQt
