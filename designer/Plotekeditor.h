// The Graph Designer: a modal window that edits the settings of one graph
// while the program runs. Every edit goes at once through the graph's own
// setters (which repaint); there is no OK or Cancel.
//
// The controls carry the object names the layout gives them ("SpinEdit12",
// "ComboBox8", ...). Each control has one change handler that first updates
// the controls depending on it and then, only while Live is true, applies
// the value. While the window fills its own controls Live is false, so
// nothing is applied back to the graph.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "Graphics.h"
#include "Plotek.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// The fixed-notation text of a value rounded to two significant digits with
// the given number of decimals; values of 100 and more in magnitude (after
// rounding) in exponent notation with two significant digits ("1.2E+02").
QString DesignerNumberText(double value, int decimals);

class TPlotekEdit : public QDialog {
    Q_OBJECT
public:
    explicit TPlotekEdit(QWidget* parent = nullptr);
    ~TPlotekEdit() override;

    TPlotek* Graph = nullptr;
    TAxis* CurrentAxis = nullptr;
    TSeries* CurrentSeries = nullptr;
    bool Live = false;

    // Seams for the platform dialogs. Each returns the chosen value, or
    // nothing when the user cancels. By default they run QColorDialog,
    // QFontDialog and an OK/Cancel question box.
    std::function<std::optional<TColor>(TColor current)> ChooseColor;
    std::function<std::optional<TFont>(const TFont& current)> ChooseFont;
    std::function<bool(const QString& question)> Confirm;

    // Fills every page from Graph, then goes live (runs when the window is shown).
    void FormShow();

    // The series of a list entry's number, or null.
    TSeries* SeriesByNumber(int number) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // --- handler mechanics, shared by every page (Plotekeditor.cpp) ---
    // Runs fn, reporting an exception through the application's handler.
    void Guard(const std::function<void()>& fn);
    // Runs fn with Live false: the designer's own writes into its controls.
    void Quiet(const std::function<void()>& fn);
    // Step 2 of a handler: only while live, fn applies a value to the graph.
    void Apply(const std::function<void()>& fn);
    // Controls wired to their handler: `dependents` is step 1 (runs always),
    // `apply` step 2 (runs only while live).
    QCheckBox* MakeCheck(const char* name, const QString& caption, std::function<void(bool)> apply,
                         std::function<void()> dependents = {});
    QSpinBox* MakeSpin(const char* name, int min, int max, std::function<void(int)> apply);
    QLineEdit* MakeText(const char* name, std::function<void(const QString&)> apply);
    QLineEdit* MakeNumber(const char* name, std::function<void(double)> apply);
    QLineEdit* MakeInteger(const char* name, std::function<void(int)> apply);
    // A drop-down list; choosing no entry applies nothing.
    QComboBox* MakeList(const char* name, const QStringList& entries, std::function<void(int)> apply,
                        std::function<void()> dependents = {});
    QPushButton* MakeColorButton(const char* name, const QString& caption, std::function<TColor()> get,
                                 std::function<void(TColor)> set);
    QPushButton* MakeFontButton(const char* name, const QString& caption, std::function<TFont()> get,
                                std::function<void(const TFont&)> set);
    void PickColor(TColor current, const std::function<void(TColor)>& apply);
    void PickFont(const TFont& current, const std::function<void(const TFont&)>& apply);
    void CheckBox2Click(bool checked);

    // --- "General" page (GeneralPage.cpp) ---
    QWidget* BuildGeneralPage();
    void GeneralLoader();

    // --- "Axes" page (AxesPage.cpp) ---
    QWidget* BuildAxesPage();
    void AxisLoader();
    bool XAxisChosen() const;
    void UpdateOffsetType();
    void UpdateAutoSizing();
    void UpdateAutoStepping();
    void UpdateAxisType();

    // --- "Legend" page (LegendPage.cpp) ---
    QWidget* BuildLegendPage();
    void LegendLoader();

    // --- "Series" page (SeriesPage.cpp) ---
    QWidget* BuildSeriesPage();
    void SeriesLoader();
    void FillSeriesList();
    void SelectSeriesEntry(int index);
    void UpdateLines();
    void UpdatePoints();
    void UpdateAutoZero();
    void UpdateBoundsType();
    void UpdateRegressionType();
    void SetSeriesControlsEnabled(bool enabled);
    void ComboBox5Change();
    void BitBtn2Click();
    void BitBtn3Click();

public:
    // Controls, for tests and for the handlers.
    QTabWidget* TabbedNotebook1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    // General
    QLineEdit* Edit1 = nullptr;
    QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr, *SpinEdit3 = nullptr, *SpinEdit4 = nullptr;
    QSpinBox *SpinEdit5 = nullptr, *SpinEdit6 = nullptr, *SpinEdit7 = nullptr;
    QSpinBox *SpinEdit8 = nullptr, *SpinEdit9 = nullptr, *SpinEdit10 = nullptr, *SpinEdit11 = nullptr;
    QSpinBox* SpinEdit14 = nullptr;
    QCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr, *CheckBox6 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QComboBox* gridstyle = nullptr;
    // Axes
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    QCheckBox *CheckBox7 = nullptr, *CheckBox8 = nullptr, *CheckBox9 = nullptr, *CheckBox10 = nullptr;
    QCheckBox *CheckBox11 = nullptr, *CheckBox13 = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QSpinBox *SpinEdit12 = nullptr, *SpinEdit13 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    // Legend
    QCheckBox *CheckBox15 = nullptr, *CheckBox16 = nullptr;
    QSpinBox *SpinEdit16 = nullptr, *SpinEdit17 = nullptr, *SpinEdit18 = nullptr, *SpinEdit19 = nullptr;
    QSpinBox *SpinEdit20 = nullptr, *SpinEdit21 = nullptr, *SpinEdit22 = nullptr;
    QRadioButton *RadioButton4 = nullptr, *RadioButton5 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    // Series
    QComboBox *ComboBox5 = nullptr, *ComboBox6 = nullptr, *ComboBox7 = nullptr, *ComboBox10 = nullptr;
    QComboBox *ComboBox11 = nullptr, *ComboBox12 = nullptr, *ComboBox13 = nullptr;
    QPushButton *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QPushButton *Button4 = nullptr, *Button12 = nullptr, *Button13 = nullptr, *Button14 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox14 = nullptr;
    QLineEdit *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QRadioButton *RadioButton6 = nullptr, *RadioButton7 = nullptr;
    QSpinBox* SpinEdit15 = nullptr;
    QLabel *Label73 = nullptr, *Label74 = nullptr;
};

// Installs the graph's designer hook: a Ctrl-click on a graph opens a new
// TPlotekEdit on it, shows it modally and destroys it when it closes.
void InstallPlotekDesigner();
