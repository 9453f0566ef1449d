// Two small widgets of the dialogs: a combo box that takes the mouse wheel only with the focus
// and may mirror a value of a model object, and a search field with a magnifier, a clear button
// and an optional drop-down button. Call-backs are Boost function objects.
#pragma once

#include <QComboBox>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <boost/function.hpp>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ExtraQt {

class ComboBox : public QComboBox {
  Q_OBJECT

 public:
  // The link between a model object and the combo's text.
  class SelectionMapper {
   public:
    virtual ~SelectionMapper() = default;
    virtual void SetValue(QObject* model, const QString& text) = 0;
    virtual QString GetValue(QObject* model) = 0;
  };

  explicit ComboBox(QWidget* parent = nullptr);
  ~ComboBox() override;
  void SetModel(QObject* model);  // its ModelChanged() signal runs Update
  void SetSelectionMapper(SelectionMapper* mapper);
  void SetPopupHiddenCallback(boost::function<void()> callback) { popupHidden_ = std::move(callback); }
  void AdjustWidthToText(const QString& text, bool fixed);
  void hidePopup() override;

 public slots:
  void Update();
  void ValueChanged(const QString& inString);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QObject* model_ = nullptr;
  SelectionMapper* mapper_ = nullptr;
  boost::function<void()> popupHidden_;
};

class SearchFieldImpl : public QWidget {
 public:
  SearchFieldImpl(QWidget* parent, boost::function<void()> changed, boost::function<void()> menu)
      : QWidget(parent), changed_(std::move(changed)), menu_(std::move(menu)) {}
  virtual void SetPlaceholderText(const QString&) {}
  virtual QString GetText() const { return QString(); }
  virtual void SetText(const QString&) {}
  virtual void Clear() {}
  virtual void SetMenuVisible(bool) {}
  virtual bool IsMenuVisible() const { return false; }
  virtual QPoint GetMenuPosition() const { return QPoint(); }
  QString sizeHintText;

 protected:
  boost::function<void()> changed_, menu_;
};

class SearchFieldImplDefault : public SearchFieldImpl {
 public:
  SearchFieldImplDefault(QWidget* parent, boost::function<void()> changed, boost::function<void()> menu);
  void SetPlaceholderText(const QString& text) override;
  QString GetText() const override;
  void SetText(const QString& text) override;
  void Clear() override;
  void SetMenuVisible(bool on) override;
  bool IsMenuVisible() const override { return menuVisible_; }
  QPoint GetMenuPosition() const override;
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Run by the line edit's textChanged and the drop-down button's clicked; an empty call-back
  // raises Boost's bad_function_call, which the signal forwarder swallows.
  void TextChanged(const QString& text);
  void MenuClicked();
  void LayOut(int w, int h);
  void PlaceIconAndClear();
  QString placeholder_;
  bool menuVisible_ = false;
  QToolButton* dropDown_ = nullptr;
  QLineEdit* edit_ = nullptr;
  QLabel* icon_ = nullptr;
  QPushButton* clear_ = nullptr;
};

class SearchField : public QWidget {
  Q_OBJECT

 public:
  explicit SearchField(QWidget* parent = nullptr);
  void SetPlaceholderText(const QString& t) { impl_->SetPlaceholderText(t); }
  QString GetText() const { return impl_->GetText(); }
  void SetText(const QString& t) { impl_->SetText(t); }
  void Clear() { impl_->Clear(); }
  void SetMenuVisible(bool on) { impl_->SetMenuVisible(on); }
  bool IsMenuVisible() const { return impl_->IsMenuVisible(); }
  void SetSizeHintText(const QString& t) { impl_->sizeHintText = t; }
  SearchFieldImpl* GetImpl() const { return impl_; }

 signals:
  void SearchFieldChanged();
  void ShowMenu(QPoint globalPosition);

 private:
  SearchFieldImpl* impl_ = nullptr;
};

}  // namespace ExtraQt
