/*
 * Walks live Qt widget trees and turns them into JSON. DumpDialog and DumpWindow start a recursive
 * walk below a root widget; a child visible relative to that root goes through DumpOne, and a
 * non-empty object is appended to one flat array, so nesting survives only as depth-first order.
 * An empty object leaves the widget out, yet its children are still visited. Widgets are only
 * read, and nothing is kept between calls.
 */
#include "tools/tovra-cpl/widget_dump.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeView>

#include "tools/tovra-cpl/cpl_window.h"

namespace tovra::cpl {
namespace {

// Reads the model's top level only, so child rows of a tree are not in the result. A view without
// a model gives an empty array.
QJsonArray Rows(const QAbstractItemView& view) {
  QJsonArray rows;
  const QAbstractItemModel* model = view.model();
  for (int r = 0; model && r < model->rowCount(); ++r) {
    QJsonArray cells;
    for (int c = 0; c < model->columnCount(); ++c) cells.append(model->index(r, c).data().toString());
    rows.append(cells);
  }
  return rows;
}

QJsonArray Headings(const QAbstractItemView& view) {
  QJsonArray headings;
  const QAbstractItemModel* model = view.model();
  for (int c = 0; model && c < model->columnCount(); ++c) headings.append(model->headerData(c, Qt::Horizontal).toString());
  return headings;
}

// The object for one widget; empty for widgets a test has nothing to see in.
QJsonObject DumpOne(QWidget& w) {
  QJsonObject o;
  if (auto* b = qobject_cast<QAbstractButton*>(&w)) {
    o["text"] = b->text();
    if (b->isCheckable()) o["checked"] = b->isChecked();
  } else if (auto* l = qobject_cast<QLabel*>(&w)) {
    // An empty object makes DumpTree leave the label out, as for one that shows only a picture.
    if (l->text().isEmpty()) return {};
    o["text"] = l->text();
  } else if (auto* e = qobject_cast<QLineEdit*>(&w)) {
    o["text"] = e->text();
  } else if (auto* t = qobject_cast<QTextEdit*>(&w)) {
    o["text"] = t->toPlainText();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(&w)) {
    o["text"] = p->toPlainText();
  } else if (auto* c = qobject_cast<QComboBox*>(&w)) {
    o["text"] = c->currentText();
  } else if (qobject_cast<QHeaderView*>(&w)) {
    // QHeaderView derives from QAbstractItemView, so this test must come before the next one;
    // otherwise a table's header would be dumped as a list of its own.
    return {};
  } else if (auto* v = qobject_cast<QAbstractItemView*>(&w)) {
    if (qobject_cast<QTreeView*>(v)) o["headings"] = Headings(*v);
    o["rows"] = Rows(*v);
    const QModelIndexList selected = v->selectionModel() ? v->selectionModel()->selectedRows() : QModelIndexList();
    // selectedRows() lists only rows selected in full. The first one stands for the selection, and
    // -1 means there is none.
    o["selected"] = selected.isEmpty() ? -1 : selected.front().row();
  } else {
    return {};
  }
  o["class"] = QString::fromLatin1(w.metaObject()->className());
  // Qt gives its internal helper widgets names that begin with "qt_"; those are not written.
  if (!w.objectName().isEmpty() && !w.objectName().startsWith(QLatin1String("qt_"))) o["name"] = w.objectName();
  o["enabled"] = w.isEnabled();
  if (w.hasFocus()) o["focus"] = true;
  return o;
}

void DumpTree(QWidget& root, QWidget& w, QJsonArray& out) {
  for (QObject* child : w.children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    // Visibility is asked relative to root, so the answer does not depend on root itself being on
    // screen. Skipping a hidden widget skips everything below it too.
    if (!cw || !cw->isVisibleTo(&root)) continue;
    const QJsonObject o = DumpOne(*cw);
    if (!o.isEmpty()) out.append(o);
    DumpTree(root, *cw, out);
  }
}

QJsonArray Widgets(QWidget& root) {
  QJsonArray out;
  DumpTree(root, root, out);
  return out;
}

}  // namespace

QJsonObject DumpDialog(QWidget& dialog) {
  QJsonObject o;
  o["class"] = QString::fromLatin1(dialog.metaObject()->className());
  o["title"] = dialog.windowTitle();
  o["widgets"] = Widgets(dialog);
  return o;
}

QJsonObject DumpWindow(const CplWindow& window) {
  QJsonObject o;
  o["title"] = window.windowTitle();
  QJsonArray tabs;
  for (int t = 0; t < window.Tabs()->count(); ++t) tabs.append(window.Tabs()->tabText(t));
  o["tabs"] = tabs;
  o["current"] = window.CurrentTab();
  QJsonObject buttons;
  for (const char* name : {"ok", "cancel", "apply", "help"}) {
    // A button that is not found gets no entry, which a reader can tell apart from false for a
    // disabled one.
    if (auto* b = window.findChild<QAbstractButton*>(QString::fromLatin1(name))) buttons[name] = b->isEnabled();
  }
  o["buttons"] = buttons;
  if (QWidget* page = window.Tabs()->currentWidget()) o["page"] = Widgets(*page);
  QJsonArray log;
  for (const std::string& line : window.Log()) log.append(QString::fromStdString(line));
  o["log"] = log;
  return o;
}

}  // namespace tovra::cpl
