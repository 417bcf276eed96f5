// Editing in the Graph Designer as a user does it: numbers read back as
// themselves, typed text applies only when it is a whole number (on a pause,
// Enter or leaving the box), series are created and deleted, Enter and
// Escape, the font dialog, controls that follow the graph, the window's
// place and size, and the keyboard.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "Convert.h"
#include "DesignerFixture.h"
#include "Exceptions.h"

namespace {

// --------------------------------------------------------------- numbers

TEST(DesignerNumbers, TextReadsBackAsTheSameDouble) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {0.123456, 2, "0.123456"},   {12345.678, 2, "12345.678"},  {99.7, 2, "99.70"},
        {15.37, 2, "15.37"},         {0.05, 4, "0.0500"},          {1e-7, 2, "1E-07"},
        {-2.5e-300, 4, "-2.5E-300"}, {1.7e308, 2, "1.7E+308"},     {0, 2, "0.00"},
        {-0.0, 4, "0.0000"},         {1e-4, 2, "0.0001"},          {99999999999999.9, 2, "99999999999999.90"},
        {1e15, 2, "1E+15"},          {0.1 + 0.2, 2, "0.30000000000000004"},
    };
    for (const Case& c : cases) {
        const QString text = DesignerNumberText(c.v, c.decimals);
        EXPECT_EQ(text, QString(c.text)) << c.v;
        EXPECT_EQ(StrToFloat(text), c.v) << c.text;
    }
    // Any finite double, by its bits.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(StrToFloat(DesignerNumberText(v, i % 2 ? 2 : 4)), v) << DesignerNumberText(v, 4).toStdString();
    }
}

TEST(DesignerNumbers, DatesReadBackToTheMillisecond) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {45000.5, "2023-03-15 12:00"},
        {45000, "2023-03-15"},
        {45000 + 45296.0 / 86400, "2023-03-15 12:34:56"},
        {45000 + 45296789.0 / 86400000, "2023-03-15 12:34:56.789"},
        {-1.25, "1899-12-29 06:00"},
        {1e9, "1000000000.00"},  // no date: the day number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesignerDateText(c.v), QString(c.text)) << c.v;
        EXPECT_EQ(DesignerDateValue(c.text), c.v) << c.text;
    }
    EXPECT_EQ(DesignerDateValue("45000.25"), 45000.25);  // a plain day number
    EXPECT_EQ(DesignerDateValue("2023-03-15T06:00:00.5"), 45000.25 + 0.5 / 86400);
    EXPECT_THROW(DesignerDateValue("2023-02-30"), EConvertError);
    EXPECT_THROW(DesignerDateValue("tomorrow"), EConvertError);
}

// The boxes show every axis value, also after a zoom, so that the text
// converts back to the graph's value exactly.
TEST_F(Designer, AxisBoxesShowValuesThatReadBackExactly) {
    graph.show();
    graph.Paint();
    QTest::mousePress(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(97, 61));
    QTest::mouseMove(&graph, QPoint(263, 213));
    QTest::mouseRelease(&graph, Qt::LeftButton, Qt::ShiftModifier, QPoint(263, 213));
    ASSERT_TRUE(graph.Zoomed);
    Open();
    for (int axis = 0; axis < 3; ++axis) {
        editor->ComboBox1->setCurrentIndex(axis);
        EXPECT_EQ(StrToFloat(editor->Edit4->text()), editor->CurrentAxis->Min()) << axis;
        EXPECT_EQ(StrToFloat(editor->Edit5->text()), editor->CurrentAxis->Max()) << axis;
        EXPECT_EQ(StrToFloat(editor->Edit6->text()), editor->CurrentAxis->StepSize()) << axis;
    }
    // A date axis shows dates, and a typed date applies to the millisecond.
    editor->ComboBox1->setCurrentIndex(0);
    editor->RadioButton3->setChecked(true);
    graph.XAxis().SetMin(45000.5);
    editor->ComboBox1->setCurrentIndex(1);
    editor->ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(editor->Edit4->text(), "2023-03-15 12:00");
    graph.XAxis().SetMax(46000);
    Type(editor->Edit4, "2023-03-16 00:00:00.001");
    EXPECT_EQ(graph.XAxis().Min(), 45001 + 1.0 / 86400000);
    Type(editor->Edit5, "45100.5");
    EXPECT_EQ(graph.XAxis().Max(), 45100.5);
    EXPECT_EQ(editor->Edit5->text(), "2023-06-23 12:00");
    // Switching to a normal axis shows numbers again.
    editor->RadioButton1->setChecked(true);
    EXPECT_EQ(editor->Edit5->text(), "45100.50");
}

// ------------------------------------------------------------- typing

// Keys typed one by one into "Minimum:": no error box ever opens, nothing
// applies while the text is no number or typing goes on, a pause applies the
// number, and Enter or leaving the box with invalid text restores the
// graph's value.
TEST_F(Designer, TypedNumbersApplyOnlyWhenWhole) {
    Open();
    editor->show();
    editor->TabbedNotebook1->setCurrentIndex(1);
    QLineEdit* box = editor->Edit4;
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    struct Step {
        int key;  // a key, or 0 for a pause
        const char* text;
        bool invalid;
        double min;
    } steps[] = {
        {'-', "-", true, 0},    {'5', "-5", false, 0},     {'0', "-50", false, 0}, {0, "-50", false, -50},
        {Qt::Key_Backspace, "-5", false, -50},             {Qt::Key_Backspace, "-", true, -50},
        {Qt::Key_Backspace, "", true, -50},                {'1', "1", false, -50}, {'e', "1e", true, -50},
        {'3', "1e3", false, -50}, {0, "1e3", false, 1000},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        if (s.key == 0)
            QTest::qWait(450);
        else if (s.key < 128)
            QTest::keyClick(box, char(s.key));
        else
            QTest::keyClick(box, Qt::Key(s.key));
        EXPECT_EQ(box->text(), s.text);
        EXPECT_EQ(box->property("invalid").toBool(), s.invalid);
        EXPECT_EQ(graph.XAxis().Min(), s.min);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (s.invalid) {
            EXPECT_FALSE(box->toolTip().isEmpty());
            EXPECT_EQ(editor->StatusLine->text(), box->toolTip());
        } else {
            EXPECT_TRUE(editor->StatusLine->text().isEmpty());
        }
    }
    EXPECT_EQ(editor->Edit4->toolTip(), "");
    QTest::keyClicks(box, "x");
    EXPECT_EQ(editor->StatusLine->text(), "'1e3x' is not a valid floating point value");
    QTest::keyClick(box, Qt::Key_Return);  // invalid: the graph's value comes back
    EXPECT_EQ(box->text(), "1000.00");
    EXPECT_FALSE(box->property("invalid").toBool());
    EXPECT_TRUE(editor->StatusLine->text().isEmpty());
    EXPECT_EQ(graph.XAxis().Min(), 1000);

    // Enter applies a valid number at once; so does leaving the box.
    box->selectAll();
    QTest::keyClicks(box, "0.5");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(graph.XAxis().Min(), 0.5);
    editor->Edit5->setFocus();  // prime the focus chain
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "0.25");
    editor->Edit5->setFocus();
    EXPECT_EQ(graph.XAxis().Min(), 0.25);
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Every number box: text that is no number (no integer for the fit's first
// setting) is marked and, on Enter, gives way to the graph's value.
TEST_F(Designer, EveryNumberBoxRefusesTextThatIsNoNumber) {
    AddSeries(1, 5);
    graph.Series(1).SetBoundsType(bt_AsSet);
    graph.XAxis().SetOffsetType(ao_absolute);
    graph.XAxis().SetAutoStepping(false);
    Open();
    struct Case {
        QLineEdit* box;
        const char* typed;
        const char* message;
    } cases[] = {
        {editor->Edit2, "1,2,3", "'1,2,3' is not a valid floating point value"},
        {editor->Edit6, "", "'' is not a valid floating point value"},
        {editor->Edit8, "abc", "'abc' is not a valid floating point value"},
        {editor->Edit9, "1e400", "'1e400' is not a valid floating point value"},
        {editor->Edit11, "-", "'-' is not a valid floating point value"},
        {editor->Edit12, "1.5", "'1.5' is not a valid integer value"},
        {editor->Edit13, "x", "'x' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString());
        const QString shown = c.box->text();
        c.box->selectAll();
        if (*c.typed)
            QTest::keyClicks(c.box, c.typed);
        else
            QTest::keyClick(c.box, Qt::Key_Delete);
        EXPECT_TRUE(c.box->property("invalid").toBool());
        EXPECT_EQ(c.box->toolTip(), c.message);
        EXPECT_EQ(editor->StatusLine->text(), c.message);
        QTest::keyClick(c.box, Qt::Key_Return);
        EXPECT_EQ(c.box->text(), shown);
        EXPECT_FALSE(c.box->property("invalid").toBool());
    }
    EXPECT_EQ(paints, 0);
    EXPECT_TRUE(TestMessages().isEmpty());
}

// Invalid final text never leaves a prefix behind once the window closes.
TEST_F(Designer, ClosingWithInvalidTextKeepsTheGraphsValue) {
    AddSeries(1, 5);
    for (const char* typed : {"1e400", "12abc"}) {
        SCOPED_TRACE(typed);
        graph.XAxis().SetMin(-3);
        Open();
        QLineEdit* box = editor->Edit4;
        box->selectAll();
        QTest::keyClicks(box, typed);  // faster than the pause
        editor->BitBtn1->click();
        EXPECT_EQ(graph.XAxis().Min(), -3);
        EXPECT_EQ(box->text(), "-3.00");
    }
    // A valid pending number is applied when the window closes.
    Open();
    editor->Edit13->selectAll();
    QTest::keyClicks(editor->Edit13, "0.75");
    editor->done(QDialog::Rejected);
    EXPECT_EQ(graph.Series(1).ControlValue2(), 0.75);
    // A spin edit's typed digits wait for the pause too.
    Open();
    editor->show();
    const int before = graph.Dimensions().GraphTitleOffset();
    editor->SpinEdit1->setFocus();
    editor->SpinEdit1->selectAll();
    QTest::keyClicks(editor->SpinEdit1, "-50");
    EXPECT_EQ(graph.Dimensions().GraphTitleOffset(), before);
    QTest::qWait(450);
    EXPECT_EQ(graph.Dimensions().GraphTitleOffset(), -50);
    EXPECT_TRUE(TestMessages().isEmpty());
}

// ------------------------------------------------------------- series

TEST_F(Designer, NewSeriesCreatesTheNextNumber) {
    Open();
    editor->BitBtn3->click();
    ASSERT_NE(graph.FirstSeries(), nullptr);
    TSeries& first = *graph.FirstSeries();
    EXPECT_EQ(first.Number(), 1);
    EXPECT_EQ(first.Count(), 0);
    EXPECT_EQ(editor->CurrentSeries, &first);
    EXPECT_EQ(editor->ComboBox5->currentText(), "Series 1");
    EXPECT_TRUE(editor->ComboBox5->isEnabled());
    EXPECT_TRUE(editor->CheckBox1->isEnabled());
    EXPECT_EQ(editor->ListBox1->count(), 1);
    EXPECT_TRUE(editor->ComboBox8->isEnabled());

    AddSeries(5, 3);
    editor->BitBtn3->click();
    ASSERT_NE(editor->CurrentSeries, nullptr);
    EXPECT_EQ(editor->CurrentSeries->Number(), 6);
    EXPECT_EQ(editor->ComboBox5->currentIndex(), 2);
    EXPECT_EQ(editor->Edit10->text(), "Series 6");
    TPlotek fresh;  // the appearance a series of that number gets
    EXPECT_EQ(editor->CurrentSeries->LineColor(), fresh.Series(6).LineColor());
    EXPECT_EQ(editor->CurrentSeries->PointShape(), fresh.Series(6).PointShape());

    // Delete all, then add again.
    while (editor->CurrentSeries) editor->BitBtn2->click();
    while (graph.FirstSeries()) {
        editor->ComboBox5->setCurrentIndex(0);
        editor->BitBtn2->click();
    }
    editor->BitBtn3->click();
    ASSERT_NE(graph.FirstSeries(), nullptr);
    EXPECT_EQ(graph.FirstSeries()->Number(), 1);
}

TEST_F(Designer, DeleteSeriesAsksAndRepaints) {
    AddSeries(1, 3);
    AddSeries(3, 3);
    graph.Paint();
    Open();
    editor->ComboBox5->setCurrentIndex(1);
    confirmAnswer = false;
    editor->BitBtn2->click();
    EXPECT_EQ(questions, QStringList{"Delete series 3?"});
    EXPECT_EQ(paints, 0);
    EXPECT_NE(graph.FirstSeries()->Next(), nullptr);

    confirmAnswer = true;
    editor->BitBtn2->click();
    EXPECT_EQ(graph.FirstSeries()->Next(), nullptr);
    EXPECT_EQ(paints, 1);

    // The real question defaults to No.
    Open();
    TPlotekEdit asker;  // its own seam: the platform's question box
    editor->AskYesNo = [&asker](const QString& q) { return asker.AskYesNo(q); };
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            defaultButton = box->standardButton(box->defaultButton());
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    editor->BitBtn2->click();
    EXPECT_EQ(defaultButton, QMessageBox::No);
    EXPECT_NE(graph.FirstSeries(), nullptr);
}

// ------------------------------------------------------------- keys

// Enter in a box applies it and presses no button; Escape closes.
TEST_F(Designer, EnterAppliesTheBoxAndEscapeCloses) {
    int fontDialogs = 0;
    Open();
    editor->ChooseFont = [&](const TFont&) {
        ++fontDialogs;
        return std::nullopt;
    };
    editor->show();
    for (QPushButton* b : editor->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
    }
    editor->Edit1->setFocus();
    QTest::keyClick(editor->Edit1, Qt::Key_Return);
    editor->TabbedNotebook1->setCurrentIndex(1);
    editor->Edit2->setFocus();
    QTest::keyClick(editor->Edit2, Qt::Key_Return);
    EXPECT_EQ(fontDialogs, 0);
    EXPECT_TRUE(editor->isVisible());
    QTest::keyClick(editor->Edit2, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
}

// Tab reaches every enabled control of each page; Ctrl+Tab changes pages.
TEST_F(Designer, EveryControlIsReachedByTab) {
    AddSeries(1, 3);
    graph.Series(1).SetBoundsType(bt_AsSet);
    graph.Series(1).SetRegressionType(rt_Spline);
    Open();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    // The series page twice: its appearance pane, then its "Fit & Rules" pane.
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        const int page = std::min(step, 3);
        editor->TabbedNotebook1->setCurrentIndex(page);
        editor->RulesButton->setChecked(step == 4);
        QWidget* pageWidget = editor->TabbedNotebook1->widget(page);
        QSet<QWidget*> expected;
        for (QWidget* w : pageWidget->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(editor.get()) && w->isEnabled() &&
                !w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
                expected << w;
        }
        // Of each group of radio buttons Tab reaches the checked one.
        for (QRadioButton* r : pageWidget->findChildren<QRadioButton*>())
            if (!r->isChecked()) expected.remove(r);
        ASSERT_FALSE(expected.isEmpty());
        editor->TabbedNotebook1->tabBar()->setFocus();
        QSet<QWidget*> reached;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            while (f && !expected.contains(f) && f->parentWidget() && f->parentWidget() != pageWidget &&
                   qobject_cast<QSpinBox*>(f->parentWidget()))
                f = f->parentWidget();
            if (f) reached << f;
        }
        for (QWidget* w : expected) EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString();
    }
    // The pages change by keyboard too.
    editor->TabbedNotebook1->setCurrentIndex(0);
    QTest::keyClick(editor->TabbedNotebook1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(editor->TabbedNotebook1->currentIndex(), 1);
}

// ------------------------------------------------------------- font

// Confirming the platform font dialog unchanged keeps the graph's font, also
// a family the platform substitutes; a family chosen in it is taken.
TEST_F(Designer, UnchangedFontDialogChangesNothing) {
    TFont arial;
    arial.SetName("Arial");
    arial.SetHeight(-9);
    arial.SetColor(clRed);
    graph.SetFont(arial);
    Open();
    TPlotekEdit asker;  // its own seam: the platform's font dialog
    editor->ChooseFont = [&asker](const TFont& f) { return asker.ChooseFont(f); };
    QString family;
    auto answer = [&family] {
        QTimer::singleShot(0, [&family] {
            auto* d = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            if (!family.isEmpty()) {
                QFont f = d->currentFont();
                f.setFamily(family);
                d->setCurrentFont(f);
            }
            d->accept();
        });
    };
    answer();
    editor->findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(graph.Font(), arial);

    family = "DejaVu Serif";
    answer();
    editor->findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(graph.Font().Name(), "DejaVu Serif");
    EXPECT_EQ(graph.Font().Color(), clRed);
}

// ------------------------------------------------------------- side effects

TEST_F(Designer, ControlsShowWhatTheGraphHoldsAfterAnEdit) {
    AddSeries(1, 3);
    Open();
    ASSERT_TRUE(editor->CheckBox6->isChecked());
    editor->SpinEdit5->setValue(0);  // tick length 0 turns ticks off
    EXPECT_FALSE(graph.Appearance().ShowTicks());
    EXPECT_FALSE(editor->CheckBox6->isChecked());

    editor->SpinEdit2->setValue(500);  // print size is clamped
    EXPECT_EQ(editor->SpinEdit2->value(), graph.Dimensions().PrintScalePct());

    editor->ComboBox11->setCurrentIndex(1);  // square: sizes are even
    editor->SpinEdit15->setValue(3);
    EXPECT_EQ(graph.Series(1).PointSize(), 4);
    EXPECT_EQ(editor->SpinEdit15->value(), 4);

    Type(editor->Edit10, "Renamed");
    EXPECT_EQ(editor->ComboBox5->itemText(0), "Renamed");
    EXPECT_EQ(editor->ListBox1->item(0)->text(), "Renamed");
}

// ------------------------------------------------------------- window

TEST(DesignerPlace, BesideTheGraphWhenThePartsPlaceCoversIt) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize size(470, 373);
    struct Case {
        const char* name;
        QRect graph;
        QPoint expected;
    } cases[] = {
        {"clear of the graph", QRect(600, 500, 300, 200), QPoint(84, 49)},
        {"right", QRect(50, 50, 390, 306), QPoint(448, 50)},
        {"left", QRect(500, 40, 700, 400), QPoint(22, 40)},
        {"below", QRect(0, 40, 1280, 300), QPoint(0, 348)},
        {"below a wide graph", QRect(300, 40, 980, 300), QPoint(300, 348)},
        {"nowhere free: least covered", QRect(0, 0, 1280, 1024), QPoint(810, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesignerPosition(QRect(QPoint(84, 49), size), c.graph, screen), c.expected) << c.name;
}

TEST_F(Designer, OpensWhereItDoesNotHideTheGraph) {
    QWidget window;
    window.setGeometry(50, 50, 320, 220);
    graph.setParent(&window);
    graph.setGeometry(10, 10, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Open();
    editor->show();
    const QRect onScreen(graph.mapToGlobal(QPoint(0, 0)), graph.size());
    EXPECT_FALSE(editor->frameGeometry().intersects(onScreen))
        << editor->frameGeometry().x() << "," << editor->frameGeometry().y() << " graph " << onScreen.x() << ","
        << onScreen.y();
    EXPECT_TRUE(graph.screen()->availableGeometry().contains(editor->frameGeometry()));
    editor->close();
    graph.setParent(nullptr);
}

// Every page's controls fit the layout's 470 x 373 at the window's font.
TEST_F(Designer, EveryPageFitsTheWindow) {
    Open();
    editor->show();
    EXPECT_EQ(editor->size(), QSize(470, 373));
    for (int page = 0; page < 4; ++page) {
        QWidget* w = editor->TabbedNotebook1->widget(page);
        EXPECT_LE(w->minimumSizeHint().width(), w->width()) << page;
        EXPECT_LE(w->minimumSizeHint().height(), w->height()) << page;
    }
    for (int pane = 0; pane < editor->SeriesPanes->count(); ++pane) {
        QWidget* w = editor->SeriesPanes->widget(pane);
        EXPECT_LE(w->minimumSizeHint().width(), editor->SeriesPanes->width()) << pane;
        EXPECT_LE(w->minimumSizeHint().height(), editor->SeriesPanes->height()) << pane;
    }
}

}  // namespace
