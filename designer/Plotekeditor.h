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
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>
#include <functional>
#include <optional>

#include "Graphics.h"
#include "Plotek.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QWidget;

// The text of a value that converts back to the same double: fixed notation
// with at least the given number of decimals and as many more as the value
// needs (shortest round-trip digits); mantissa and exponent ("1.5E-07") for
// magnitudes below 1E-4 or from 1E15 up. The locale's decimal separator.
QString DesignerNumberText(double value, int decimals);
// A value of a date axis as "yyyy-MM-dd hh:mm:ss.zzz", without the parts that
// are zero (milliseconds, then seconds, then the time of day); a value outside
// the valid dates as a number.
QString DesignerDateText(double value);
// Reads such a date and time (or a plain day number) back; EConvertError for
// other text, as the date encoders for dates that do not exist.
double DesignerDateValue(const QString& text);

// Where the designer window goes: at `preferred` unless that overlaps the
// graph's rectangle; then right of the graph, else left of it, else below
// it, within `screen`; when none of these fits, the place on the screen
// beside the graph that covers least of it.
QPoint DesignerPosition(const QRect& preferred, const QRect& graph, const QRect& screen);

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
    // A Yes/No question whose default answer is No.
    std::function<bool(const QString& question)> AskYesNo;
    // The file for "Save..." (save true) or "Load...", or an empty path when
    // the user cancels. By default the platform's file dialog.
    std::function<QString(bool save)> ChooseSettingsFile;

    // Fills every page from Graph, then goes live (runs when the window is shown).
    void FormShow();

    // The series of a list entry's number, or null.
    TSeries* SeriesByNumber(int number) const;

    // Ends the typing in every box: valid text is applied, invalid text gives
    // way to the graph's value (runs when the window closes).
    void FinishEditing();
    // Closes the window, ending the typing first.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // A box for a number: typed text applies when typing pauses, on Enter or
    // on leaving the box; text that is no number marks the box invalid.
    QLineEdit* MakeField(const char* name, std::function<double(const QString&)> parse,
                         std::function<void(double)> apply);
    QLineEdit* MakeNumber(const char* name, std::function<void(double)> apply);
    QLineEdit* MakeInteger(const char* name, std::function<void(int)> apply);
    struct TypedField;
    TypedField* FieldOf(QObject* edit) const;
    void FieldEdited(TypedField& field);
    // Applies the field's valid text; invalid text, when final, gives way to
    // the graph's value.
    void CommitField(TypedField& field, bool final);
    void MarkField(QLineEdit* edit, const QString& message);
    // Shows owner's message in the status line; an empty one clears what
    // the same owner showed.
    void ShowStatus(QObject* owner, const QString& message);
    // Shows a value; a box being typed in keeps text that reads as the
    // value, so that a reload leaves what the user typed alone.
    void ShowText(QLineEdit* edit, const QString& text);
    void ShowNumber(QLineEdit* edit, double value, int decimals);
    void ShowAxisValue(QLineEdit* edit, double value);
    void ShowSpin(QSpinBox* spin, int value);
    // After an applied edit: every page shows what the graph now holds.
    void Reload();
    void PlaceBesideGraph();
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
    // The bottom bar's "Save..." (save true) and "Load...": the graph's
    // settings to or from a file; errors go to the status line.
    void SettingsFileClick(bool save);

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
    void LegendSettingsLoader();

    // --- "Series" page (SeriesPage.cpp) ---
    QWidget* BuildSeriesPage();
    void SeriesLoader();
    void FillSeriesList();
    // Both series lists show the series' current names.
    void RefreshSeriesNames();
    void SelectSeriesEntry(int index);
    void UpdateLines();
    void UpdatePoints();
    void UpdateAutoZero();
    void UpdateBoundsType();
    void UpdateRegressionType();
    void SetSeriesControlsEnabled(bool enabled);
    // The "Fit & Rules" pane: the Passing / Bablok intervals and the control
    // rules of the chosen series.
    QWidget* BuildSeriesRulesPane();
    void SeriesRulesLoader();
    void UpdatePassingBablok();
    void ComboBox5Change();
    void BitBtn2Click();
    void BitBtn3Click();

public:
    // Controls, for tests and for the handlers.
    QTabWidget* TabbedNotebook1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton *SaveButton = nullptr, *LoadButton = nullptr;
    // The message of a box whose text is no number.
    QLabel* StatusLine = nullptr;
    // General
    QLineEdit* Edit1 = nullptr;
    QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr, *SpinEdit3 = nullptr, *SpinEdit4 = nullptr;
    QSpinBox *SpinEdit5 = nullptr, *SpinEdit6 = nullptr, *SpinEdit7 = nullptr;
    QSpinBox *SpinEdit8 = nullptr, *SpinEdit9 = nullptr, *SpinEdit10 = nullptr, *SpinEdit11 = nullptr;
    QSpinBox* SpinEdit14 = nullptr;
    QCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr, *CheckBox6 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QComboBox* gridstyle = nullptr;
    QCheckBox *WheelZoomCheck = nullptr, *PanCheck = nullptr, *ReadoutCheck = nullptr;
    QCheckBox *PaletteCheck = nullptr, *AntialiasedCheck = nullptr, *DeferredCheck = nullptr;
    // Axes
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr;
    QCheckBox *CheckBox7 = nullptr, *CheckBox8 = nullptr, *CheckBox9 = nullptr, *CheckBox10 = nullptr;
    QCheckBox *CheckBox11 = nullptr, *CheckBox13 = nullptr;
    QCheckBox* OverlapCheck = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QSpinBox *SpinEdit12 = nullptr, *SpinEdit13 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr, *RadioButton3 = nullptr;
    // Legend
    QCheckBox *CheckBox15 = nullptr, *CheckBox16 = nullptr;
    QCheckBox* StatisticsCheck = nullptr;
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
    // The series page's two panes: appearance, and fit details with rules.
    QPushButton* RulesButton = nullptr;
    QStackedWidget* SeriesPanes = nullptr;
    QCheckBox* ConfidenceCheck = nullptr;
    QLineEdit* ConfidenceEdit = nullptr;
    // Read-only: the Passing / Bablok estimates with their intervals.
    QLineEdit *SlopeText = nullptr, *InterceptText = nullptr, *LinearityText = nullptr;
    // One check box per control rule, in the order of the qc_* flags.
    std::vector<QCheckBox*> RuleChecks;
    QLineEdit *TargetMeanEdit = nullptr, *TargetSDEdit = nullptr;

private:
    std::vector<std::unique_ptr<TypedField>> fields_;
};

// Installs the graph's designer hook: a Ctrl-click on a graph opens a new
// TPlotekEdit on it, shows it modally and destroys it when it closes.
void InstallPlotekDesigner();

PLOTEK_PUBLIC_END
