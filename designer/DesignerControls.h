// Building blocks of the Graph Designer's pages: named controls, the tables
// that map list entries to settings, and the two-column page layout.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Graphics.h"
#include "Plotek.h"

class QGridLayout;
class QVBoxLayout;

namespace designer {

inline constexpr const char* kDuplicatesQuestion =
    "This will delete any points with duplicate X Values. Are you sure?";

// Pen styles offered by the line-type lists, in list order.
inline constexpr TPenStyle kLineStyles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
// The grid style list orders dot before dash.
inline constexpr TPenStyle kGridStyles[] = {psSolid, psDot, psDash, psDashDot, psDashDotDot};
inline constexpr int kLogDivisions[] = {0, 1, 2, 5, 7, 9};

extern const QStringList kLineStyleEntries;

template <class T, std::size_t N>
int IndexOf(const T (&table)[N], T value) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == value) return int(i);
    return -1;
}

// Spin values to the 16-bit settings: out-of-range values are pinned to the
// type's range rather than wrapped.
std::uint16_t ToU16(int v);

// Selects an entry when the index names one; otherwise leaves the selection.
void SelectIfListed(QComboBox* box, int index);

template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// A spin edit with the given bounds; none (the whole int range) for 0 and 0.
QSpinBox* NewSpin(const char* name, int min, int max);
// A drop-down list with its entries and no entry chosen.
QComboBox* NewList(const char* name, const QStringList& entries);
// A bold section caption.
QLabel* Section(const QString& caption);
// A caption for a control: its mnemonic, if any, goes to the control.
QLabel* Caption(const QString& text, QWidget* buddy);
// Controls side by side in one row of a page.
QWidget* Row(std::initializer_list<QWidget*> widgets);

// Rows of captioned controls in two columns. Each column has its own rows, so
// a tall control in one column leaves no gaps in the other.
class PageGrid {
public:
    explicit PageGrid(QWidget* page);
    // The caption (none when empty) left of the control.
    void Add(int column, const QString& caption, QWidget* w);
    void AddLabelled(int column, QLabel* label, QWidget* w);
    // A control across the column's caption and control cells.
    void Wide(int column, QWidget* w);
    // Pushes both columns to the top.
    void Finish();

private:
    QGridLayout* columns_[2];
    int rows_[2] = {0, 0};
};

}  // namespace designer
