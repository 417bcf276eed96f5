/*
 * Implements the control factories and the two-column grid that the designer's pages are assembled
 * from. A page creates a PageGrid on its empty widget, adds controls from top to bottom in either
 * column, and calls Finish last. The grid keeps one row counter per column, and each added control
 * or captioned pair takes the next row.
 */
#include "DesignerControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <algorithm>
#include <climits>

namespace designer {

const QStringList kLineStyleEntries = {"Solid", "Dash Dash", "Dot Dot", "Dash Dot", "Dash Dot Dot"};

std::uint16_t ToU16(int v) { return std::uint16_t(std::clamp(v, 0, 65535)); }

void SelectIfListed(QComboBox* box, int index) {
    if (index >= 0 && index < box->count()) box->setCurrentIndex(index);
}

QSpinBox* NewSpin(const char* name, int min, int max) {
    auto* s = Named(new QSpinBox, name);
    if (min == 0 && max == 0)
        s->setRange(INT_MIN, INT_MAX);
    else
        s->setRange(min, max);
    return s;
}

QComboBox* NewList(const char* name, const QStringList& entries) {
    auto* c = Named(new QComboBox, name);
    c->addItems(entries);
    // Adding entries to an empty box selects the first one, so the selection is cleared. Choosing
    // entry 0 later is then a real change and emits its signal.
    c->setCurrentIndex(-1);
    return c;
}

QLabel* Section(const QString& caption) {
    auto* label = new QLabel(caption);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* Caption(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Labels keep their natural width, and the other widgets share the remaining space equally.
    for (QWidget* w : widgets) layout->addWidget(w, qobject_cast<QLabel*>(w) ? 0 : 1);
    return row;
}

PageGrid::PageGrid(QWidget* page) {
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(5, 4, 5, 4);
    row->setSpacing(8);
    // The loop variable is a reference to the pointer, so the assignment fills columns_ itself.
    for (QGridLayout*& column : columns_) {
        column = new QGridLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setVerticalSpacing(1);
        column->setHorizontalSpacing(4);
        row->addLayout(column, 1);
    }
}

void PageGrid::Add(int column, const QString& caption, QWidget* w) {
    if (!caption.isEmpty()) {
        AddLabelled(column, new QLabel(caption), w);
        return;
    }
    columns_[column]->addWidget(w, rows_[column]++, 1);
}

void PageGrid::AddLabelled(int column, QLabel* label, QWidget* w) {
    label->setBuddy(w);
    columns_[column]->addWidget(label, rows_[column], 0);
    // The row advances only here, after the label has used the same number.
    columns_[column]->addWidget(w, rows_[column]++, 1);
}

void PageGrid::Wide(int column, QWidget* w) { columns_[column]->addWidget(w, rows_[column]++, 0, 1, 2); }

void PageGrid::Finish() {
    for (int c = 0; c < 2; ++c) {
        // rows_ now names the first unused row, which takes all the spare height. A control added
        // afterwards would land in that stretching row.
        columns_[c]->setRowStretch(rows_[c], 1);
        columns_[c]->setColumnStretch(1, 1);
    }
}

}  // namespace designer
