/*
 * Builds the scheduling dialog in code and connects its widgets to a ScheduleForm, which holds the
 * values and the rules. Widgets are registered by id in Controls objects, one for the dialog and
 * one for each frequency page, and the form reaches them only through these. User actions travel
 * from Qt signals to the form, and the form answers by setting controls. DoModal wraps a whole
 * run: the rule text is loaded into the form's values, the dialog is filled and shown, and on OK
 * the text is built again. The widgets must exist before the form, and the form before any of
 * their signals fires.
 */
#include "schedule/dialog/schedule_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <ctime>
#include <functional>

#include "gui/box_over_window.h"
#include "gui/looks.h"
#include "gui/message_box.h"
#include "gui/qt_metrics.h"
#include "schedule/dialog/date_edit.h"
#include "schedule/dialog/model/schedule_ids.h"

namespace tovra {

namespace {

// A drop-down list that says when its list opens.
class OpeningComboBox final : public QComboBox {
 public:
  OpeningComboBox(QWidget* parent, std::function<void()> opened) : QComboBox(parent), opened_(std::move(opened)) {}
  void showPopup() override {
    // The callback runs before the list appears, so the page can still react to the opening while
    // the box is closed.
    opened_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> opened_;
};

// A day button of a page: a push button that stays down while its day is
// chosen, its face as dark as a pressed one so that a glance tells the
// chosen days apart.
class DayButton final : public QPushButton {
 public:
  // face_ keeps the palette from before any toggle. Each change starts from it, so switching off
  // restores the exact look and repeated toggles do not add up.
  DayButton(const QString& text, QWidget* parent) : QPushButton(text, parent), face_(palette()) {
    setCheckable(true);
    // toggled also fires when code calls setChecked, so days loaded from a rule darken just like
    // clicked ones.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
      QPalette look = face_;
      if (on) look.setColor(QPalette::Button, face_.color(QPalette::Mid));
      setPalette(look);
    });
  }

 private:
  QPalette face_;
};

// The first selected item of a list in view: a list shows its top rows at
// first, and a choice further down would go unseen.
void ScrollToSelection(QListWidget& list) {
  for (int row = 0; row < list.count(); ++row)
    if (list.item(row)->isSelected()) {
      list.scrollToItem(list.item(row), QAbstractItemView::PositionAtTop);
      return;
    }
}

// The frequency choice of a radio button's id; -1 for others.
int ChoiceOf(int id) {
  // The position in kFrequencyButtons is the choice itself, because Build creates the radio
  // buttons by indexing that array with the choice.
  const auto* at = std::find(std::begin(kFrequencyButtons), std::end(kFrequencyButtons), id);
  return at == std::end(kFrequencyButtons) ? -1 : static_cast<int>(at - std::begin(kFrequencyButtons));
}

}  // namespace

// The surface of the dialog or of one page over its widgets.
class ScheduleDlg::Controls final : public DialogControls {
 public:
  explicit Controls(QWidget* owner) : owner_(owner) {}

  // Stores a plain pointer and takes no ownership; the widget belongs to its Qt parent. A second
  // widget under the same id would replace the first.
  template <class W>
  W* Add(int id, W* widget) {
    widgets_[id] = widget;
    return widget;
  }
  // Gives null for an unknown id. The accessors below also cast to the kind of widget they need,
  // so an id that is absent or of another kind reads as empty, false or -1 and ignores writes.
  QWidget* Find(int id) const {
    const auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }
  // The reverse of Find, by a walk through the map; 0 stands for a widget that is not registered
  // here.
  int IdOf(const QObject* widget) const {
    for (const auto& [id, w] : widgets_)
      if (w == widget) return id;
    return 0;
  }

  std::string Text(int id) const override {
    const auto* edit = qobject_cast<QLineEdit*>(Find(id));
    return edit ? edit->text().toStdString() : std::string();
  }
  // Serves edit fields and labels alike, as at most one of the casts succeeds. Changing an edit's
  // text emits textChanged, so the handlers connected in Build and BuildPage run for text set by
  // code as well as for typing.
  void SetText(int id, const std::string& text) override {
    if (auto* edit = qobject_cast<QLineEdit*>(Find(id))) edit->setText(QString::fromStdString(text));
    if (auto* label = qobject_cast<QLabel*>(Find(id))) label->setText(QString::fromStdString(text));
  }
  void SetDate(int id, const OleDateTime& date) override {
    if (auto* edit = qobject_cast<DateEdit*>(Find(id))) edit->SetDate(date);
  }
  bool Checked(int id) const override {
    const auto* button = qobject_cast<QAbstractButton*>(Find(id));
    return button && button->isChecked();
  }
  // Unlike SetText, this does not call back into the form: the buttons are connected to it through
  // clicked, which setChecked does not emit.
  void SetChecked(int id, bool checked) override {
    if (auto* button = qobject_cast<QAbstractButton*>(Find(id))) button->setChecked(checked);
  }
  int Choice(int id) const override {
    const auto* list = qobject_cast<QComboBox*>(Find(id));
    return list ? list->currentIndex() : -1;
  }
  void SetChoice(int id, int item) override {
    if (auto* list = qobject_cast<QComboBox*>(Find(id))) list->setCurrentIndex(item);
  }
  // The row numbers are the values themselves: the hour and minute lists are filled from 0
  // upwards, so row 8 of the hours is 8 o'clock.
  std::vector<int> Selected(int id) const override {
    std::vector<int> rows;
    if (const auto* list = qobject_cast<QListWidget*>(Find(id)))
      for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected()) rows.push_back(row);
    return rows;
  }
  // Replaces the whole selection. Rows outside the list have no item and are skipped.
  void SetSelected(int id, const std::vector<int>& items) override {
    auto* list = qobject_cast<QListWidget*>(Find(id));
    if (!list) return;
    list->clearSelection();
    for (const int row : items)
      if (QListWidgetItem* item = list->item(row)) item->setSelected(true);
    ScrollToSelection(*list);
  }
  void Enable(int id, bool enabled) override {
    if (QWidget* w = Find(id)) w->setEnabled(enabled);
  }
  void Show(int id, bool shown) override {
    QWidget* w = Find(id);
    if (!w) return;
    w->setVisible(shown);
    // A list that was hidden while its selection was set may not have scrolled properly, so it is
    // done again on showing.
    if (auto* list = qobject_cast<QListWidget*>(w); list && shown) ScrollToSelection(*list);
  }
  void Focus(int id) override {
    if (QWidget* w = Find(id)) w->setFocus(Qt::OtherFocusReason);
  }
  void Message(const std::string& text) override {
    gui::ShowOverWindow(owner_, text, "", gui::MB_OK);
  }

 private:
  QWidget* owner_;
  std::map<int, QWidget*> widgets_;
};

OleDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2.
  return OleDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec);
}

// The order matters: Build converts positions with the dialog's font, so the font is set first,
// and it creates the page controls that the form is given afterwards.
ScheduleDlg::ScheduleDlg(OleDateTime now) : dialog_controls_(std::make_unique<Controls>(this)) {
  setWindowTitle(QStringLiteral("Scheduling information"));
  setFont(gui::DialogFont());
  Build();
  std::array<DialogControls*, 5> pages{};
  // Pages have no entry for Never, so index 0 is the hourly page and choice n sits at n - 1.
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = page_controls_[i].get();
  form_ = std::make_unique<ScheduleForm>(*dialog_controls_, pages, now);
  // The last control of each page is watched so that Tab can leave the page for the right control
  // of the dialog; see eventFilter.
  for (int choice = kHourly; choice <= kYearly; ++choice)
    if (QWidget* last = Control(form_->page(choice)->last_control(), choice)) last->installEventFilter(this);
}

// Defined here because destroying the unique_ptr members needs the complete Controls class, which
// only this file has.
ScheduleDlg::~ScheduleDlg() = default;

// The pages share ids such as kIdInterval, so an id is unique only together with its page. Any
// page outside kHourly to kYearly means the dialog's own controls; kWeekly, which is 3, looks in
// page_controls_[2].
QWidget* ScheduleDlg::Control(int id, int page) const {
  if (page >= kHourly && page <= kYearly) return page_controls_[static_cast<std::size_t>(page - 1)]->Find(id);
  return dialog_controls_->Find(id);
}

// All positions are in dialog units, which gui::DialogRect turns into pixels for the current font.
// form_ is still null while this runs, so the handlers connected here look it up only when they
// are called, and nothing here may trigger them.
void ScheduleDlg::Build() {
  const QFont& f = font();
  const auto at = [&f](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(gui::DialogRect(f, {x, y, width, height}));
  };
  Controls& c = *dialog_controls_;
  setFixedSize(gui::DialogRect(f, {0, 0, 393, 224}).size());
  const auto label = [&](QWidget* parent, const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    at(l, x, y, w, 8);
    return l;
  };
  const auto edit = [&](Controls& cs, QWidget* parent, int id, int x, int y, int w) {
    auto* e = cs.Add(id, new QLineEdit(parent));
    at(e, x, y, w, 13);
    return e;
  };
  const auto date_edit = [&](int id, int x, int y) {
    auto* e = c.Add(id, new DateEdit(this));
    e->SetFormat(kDateFormat);
    at(e, x, y, 56, 13);
  };

  at(new QGroupBox(QStringLiteral("First occurrence"), this), 7, 4, 200, 32);
  date_edit(kIdStartDate, 14, 16);
  label(this, "at", 88, 19, 10);
  edit(c, this, kIdStartTime, 100, 16, 60)->installEventFilter(this);

  at(new QGroupBox(QStringLiteral("Repeat"), this), 7, 40, 379, 124);
  static constexpr const char* kChoices[] = {"Never", "Hourly", "Daily", "Weekly", "Monthly", "Yearly"};
  // The buttons stand 14 units apart, from y = 52 for Never to 52 + 5 * 14 = 122 for Yearly.
  for (int choice = kNever; choice <= kYearly; ++choice) {
    auto* radio = c.Add(kFrequencyButtons[choice], new QRadioButton(QString::fromLatin1(kChoices[choice]), this));
    at(radio, 14, 52 + choice * 14, 50, 10);
    radio->installEventFilter(this);
    connect(radio, &QAbstractButton::clicked, this, [this, choice] { form_->SelectFrequency(choice); });
  }
  for (int choice = kHourly; choice <= kYearly; ++choice) {
    auto* page = c.Add(kPageIds[choice], new QWidget(this));
    // All five pages occupy the same rectangle and start hidden, so at most one of them should be
    // shown at a time.
    at(page, 68, 50, 193, 98);
    page->hide();
    // The page's Controls must be in place before BuildPage, which registers the page's widgets in
    // it.
    page_controls_[static_cast<std::size_t>(choice - 1)] = std::make_unique<Controls>(page);
    BuildPage(choice, page);
  }
  c.Add(kIdHoursLabel, label(this, "Hours", 268, 50, 40));
  c.Add(kIdMinutesLabel, label(this, "Minutes", 326, 50, 40));
  for (const auto& [id, x, items] : {std::tuple{kIdHours, 268, 24}, std::tuple{kIdMinutes, 326, 60}}) {
    auto* list = c.Add(id, new QListWidget(this));
    // In this mode a click toggles one row and leaves the others alone, so several times can be
    // chosen without a modifier key.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int i = 0; i < items; ++i)
      list->addItem(QString::fromStdString(id == kIdHours ? HourItemText(i) : MinuteItemText(i)));
    at(list, x, 60, 52, 98);
  }

  at(new QGroupBox(QStringLiteral("Until"), this), 7, 168, 379, 30);
  auto* end_after = c.Add(kIdEndAfter, new QCheckBox(QStringLiteral("End after "), this));
  at(end_after, 14, 181, 50, 10);
  auto* count = edit(c, this, kIdCount, 66, 179, 30);
  // The pattern admits digits only, but also an empty field, so code that reads the count has to
  // deal with both empty and very long input.
  count->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), count));
  label(this, "occurrences", 100, 181, 46);
  auto* end_by = c.Add(kIdEndBy, new QCheckBox(QStringLiteral("End by"), this));
  at(end_by, 160, 181, 40, 10);
  date_edit(kIdUntilDate, 202, 179);
  label(this, "at", 276, 181, 10);
  edit(c, this, kIdUntilTime, 288, 179, 60);
  for (QCheckBox* box : {end_after, end_by})
    connect(box, &QAbstractButton::clicked, this, [this, box] { form_->UntilBoxClicked(dialog_controls_->IdOf(box)); });
  // The cast has to succeed for all three ids, the date field included, since connect is given the
  // result unchecked.
  for (const int id : {kIdCount, kIdUntilDate, kIdUntilTime})
    connect(qobject_cast<QLineEdit*>(c.Find(id)), &QLineEdit::textChanged, this, [this, id] { form_->UntilTyped(id); });

  ok_ = c.Add(kIdOk, new QPushButton(QStringLiteral("OK"), this));
  ok_->setDefault(true);
  at(ok_, 280, 204, 50, 14);
  auto* cancel = c.Add(kIdCancel, new QPushButton(QStringLiteral("Cancel"), this));
  at(cancel, 336, 204, 50, 14);
  // OK goes through Accept, which validates, while Cancel rejects directly and checks nothing.
  connect(ok_, &QPushButton::clicked, this, [this] { Accept(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills one page; coordinates are relative to the page, not to the dialog. The widgets differ by
// choice, but all are registered in that page's own Controls, and their signals go to the form's
// page for the same choice.
void ScheduleDlg::BuildPage(int choice, QWidget* page) {
  const QFont& f = font();
  Controls& c = *page_controls_[static_cast<std::size_t>(choice - 1)];
  const auto at = [&f](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(gui::DialogRect(f, {x, y, width, height}));
  };
  const auto label = [&](const char* text, int x, int y, int w) {
    at(new QLabel(QString::fromLatin1(text), page), x, y, w, 8);
  };
  const auto box = [&](int id, const char* text, int x, int y, int w, bool push_like = false) {
    // Day buttons and check boxes share the base class QAbstractButton, so Checked and SetChecked
    // treat them alike.
    QAbstractButton* b = push_like ? static_cast<QAbstractButton*>(new DayButton(QString::fromLatin1(text), page))
                                   : new QCheckBox(QString::fromLatin1(text), page);
    b->setCheckable(true);
    c.Add(id, b);
    at(b, x, y, w, push_like ? 14 : 10);
    connect(b, &QAbstractButton::clicked, this, [this, choice, id] { form_->page(choice)->Clicked(id); });
  };
  const auto edit = [&](int id, int x, int y, int w) {
    auto* e = c.Add(id, new QLineEdit(page));
    at(e, x, y, w, 13);
    connect(e, &QLineEdit::textChanged, this, [this, choice, id] { form_->page(choice)->Typed(id); });
    return e;
  };
  // Shown by the page while it keeps a day it cannot show.
  const auto kept_day = [&](int x, int y, int w) {
    auto* note = c.Add(kIdKeptDay, new QLabel(page));
    // Plain text keeps Qt from interpreting the note as markup, whatever day text is put into it.
    note->setTextFormat(Qt::PlainText);
    at(note, x, y, w, 8);
    note->hide();
  };
  const auto day_boxes = [&](int y) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // A step of 27 with a width of 25 leaves gaps of 2; Saturday ends at 6 * 27 + 25 = 187, inside
    // the page's width of 193.
    for (int day = 0; day < 7; ++day) box(kDayBoxes[day], kDays[day], day * 27, y, 25, true);
  };

  static constexpr const char* kUnits[] = {"", "(hh:mm:ss)", "day(s)", "week(s)", "month(s)", "year(s)"};
  label("Every", 0, 4, 24);
  QLineEdit* interval = edit(kIdInterval, 26, 2, 40);
  // The hourly interval is typed as hh:mm:ss, so the digits-only validator would refuse its
  // colons.
  if (choice != kHourly) {
    interval->setAlignment(Qt::AlignRight);
    interval->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), interval));
  }
  label(kUnits[choice], 70, 4, 50);
  if (choice == kWeekly) {
    label("on days", 0, 22, 40);
    day_boxes(34);
  } else if (choice == kMonthly) {
    box(kIdOnlyOn, "only on", 0, 20, 50);
    day_boxes(32);
    box(kIdOnlyMonthDays, "only on [1-31]", 0, 52, 64);
    edit(kIdMonthDays, 66, 50, 80);
    box(kIdOnThe, " on the", 0, 68, 40);
    for (const auto& [id, x, w] : {std::tuple{kIdOrdinal, 44, 50}, std::tuple{kIdDayKind, 98, 80}}) {
      auto* list = c.Add(id, new OpeningComboBox(page, [this, id] { form_->page(kMonthly)->ListOpened(id); }));
      // The form learns only the row number through Choice, so the order of these items is part of
      // the agreement with it; reordering them changes what is chosen.
      if (id == kIdOrdinal)
        list->addItems({"first", "second", "third", "fourth", "last"});
      else
        list->addItems({"day", "working week", "weekend", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                        "Friday", "Saturday"});
      at(list, x, 66, w, 14);
    }
    kept_day(0, 82, 190);
  } else if (choice == kYearly) {
    box(kIdOnlyMonths, "only months [1-12]", 0, 18, 82);
    edit(kIdMonths, 84, 16, 100);
    box(kIdOnlyYearDays, "only day(s) [1-366]", 0, 32, 82);
    edit(kIdYearDays, 84, 30, 100);
    box(kIdOnlyMonthDays, "only day(s) [1-31]", 0, 46, 82);
    edit(kIdMonthDays, 84, 44, 100);
    box(kIdOnlyOn, "only on", 0, 60, 50);
    kept_day(54, 60, 136);
    day_boxes(72);
  }
  // The caption belongs to the hour and minute lists of the dialog, which start to the right of
  // the page. An hourly schedule repeats by its interval and goes without it.
  if (choice != kHourly) label("At times:", 0, 90, 40);
}

void ScheduleDlg::InitDialog() { form_->InitDialog(); }

void ScheduleDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Laid out only now, the lists take the selected rows into view again.
  for (const int id : {kIdHours, kIdMinutes})
    if (auto* list = qobject_cast<QListWidget*>(Control(id))) ScrollToSelection(*list);
}

// Where Tab goes after a page: to the hour list, or for Hourly past both time lists to the count
// field.
QWidget* ScheduleDlg::NextControlOfPage(int choice) const {
  return Control(choice == kHourly ? kIdCount : kIdHours);
}

void ScheduleDlg::Accept() {
  // If Validate fails the dialog stays open with everything the user entered.
  if (form_->Validate()) accept();
}

// Gives Tab and the arrow keys their own path: start time, chosen radio button, that frequency's
// page, then the hours or the count. Returning true swallows the key, so Qt does not move the
// focus a second time. Shift+Tab arrives as Key_Backtab and keeps Qt's usual order.
bool ScheduleDlg::eventFilter(QObject* watched, QEvent* event) {
  // Other events leave before form_ is used. The filter is already installed while Build runs,
  // when form_ is still null.
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // -1 when the watched widget is not a frequency radio button.
  const int choice = ChoiceOf(dialog_controls_->IdOf(watched));
  const int current = form_->frequency();
  if (key == Qt::Key_Tab) {
    if (watched == Control(kIdStartTime)) {
      Control(kFrequencyButtons[current])->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (choice == kNever) {
      ok_->setFocus(Qt::TabFocusReason);
      return true;
    }
    // The page entered is that of the chosen frequency, not of the focused button: with the focus
    // on Weekly but Monthly chosen, Tab goes to the monthly page.
    if (choice > kNever) {
      // Only the chosen frequency's page is on show; with Never chosen
      // there is none, and OK comes next.
      if (current > kNever)
        form_->page(current)->SetFirstFocus();
      else
        ok_->setFocus(Qt::TabFocusReason);
      return true;
    }
    // current must be tested first, since Never has no page to ask for its last control.
    if (current > kNever && watched == Control(form_->page(current)->last_control(), current)) {
      NextControlOfPage(current)->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  if ((key == Qt::Key_Down || key == Qt::Key_Up) && choice >= 0) {
    // Adding 5 modulo 6 is one step back, so the buttons form a ring: Up from Never (0) gives 5,
    // Yearly, and Down from Yearly gives (5 + 1) % 6 = 0.
    const int next = (choice + (key == Qt::Key_Down ? 1 : 5)) % 6;
    Control(kFrequencyButtons[next])->setFocus(Qt::TabFocusReason);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Edits rule in place and returns gui::IDOK, or returns gui::IDCANCEL and leaves the text as it
// was.
int ScheduleDlg::DoModal(std::string& rule) {
  // A host without a Qt application gets one here, on the first call only. argc and argv are
  // static because QApplication refers to them for as long as it lives.
  if (!QApplication::instance()) {
    gui::PrepareLooks();
    static int argc = 1;
    static char name[] = "ScheduleDlg";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);  // kept to the end of the process
    gui::ApplyLooks(*app);
  }
  ScheduleDlg dialog(LocalNow());
  // An empty rule keeps the defaults made from the current time. Loading comes before InitDialog
  // so that the controls are filled from the loaded values.
  if (!rule.empty()) dialog.form().values().LoadRule(rule);
  dialog.InitDialog();
  if (dialog.exec() != QDialog::Accepted) return gui::IDCANCEL;
  rule = dialog.form().values().BuildRule();
  return gui::IDOK;
}

}  // namespace tovra
