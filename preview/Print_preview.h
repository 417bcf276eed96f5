// The print buffer: pictures (metafiles) placed on numbered pages at positions
// in inches from the sheet's top-left corner, kept at their physical size and
// printed one page or all pages at a time; and the display of one page in the
// preview window with one view per picture.
//
// Page rectangles are in printer pixels of the physical sheet: (0, 0) is the
// sheet's top-left corner, right and bottom exclusive.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CanvasPanel.h"
#include "ExplorerButton.h"
#include "PgSetup.h"
#include "Graphics.h"
#include "Metafile.h"
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class TPanel;
class TPrintout;
class TStretchHandle;

// The print job title a new buffer starts with.
inline constexpr const char* kPrintJobTitle = "Print job fromPrint Preview module";
// Page numbers above this are refused: each page is an object of its own, and
// a mistyped number must not make millions of them.
inline constexpr std::int32_t kMaxPages = 10000;

// The printer and screen figures the whole print subsystem shares.
struct TPrinterMetrics {
    std::int32_t PageWidth = 0;   // physical sheet, printer pixels
    std::int32_t PageHeight = 0;
    std::int32_t DpiX = 0;        // printer pixels per inch
    std::int32_t DpiY = 0;
    std::int32_t ScreenDpiX = 0;  // the screen's logical pixels per inch
    std::int32_t ScreenDpiY = 0;
    double MarginLeftIn = 0;      // page setup margins in inches
    double MarginTopIn = 0;
    std::int32_t MarginLeft = 0;  // the four margins in printer pixels
    std::int32_t MarginTop = 0;
    std::int32_t MarginRight = 0;
    std::int32_t MarginBottom = 0;
};

// Read by TPrintout::RefreshPrinterMetrics; used by page placement, the page
// view and the preview's zoom.
extern TPrinterMetrics PrinterMetrics;

// A small up-down control bound to an edit box: each step moves Position by
// one inside Min..Max (without wrapping unless Wrap), writes it into the
// edit box and then raises OnChanging.
class TUpDown : public QWidget {
public:
    explicit TUpDown(QWidget* parent = nullptr);

    int Min = 0;
    int Max = 100;
    bool Wrap = false;
    int Position() const { return position_; }
    void SetPosition(int position);
    QLineEdit* Associate = nullptr;
    std::function<void(void* sender)> OnChanging;

    // One step up (true) or down, as a press on the arrows does. The step
    // starts from the number in the edit box when it holds one.
    void Step(bool up);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int position_ = 0;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
};

// The modal window that shows the print buffer's pages one at a time, lets
// the user move and resize the pictures of a page, zoom, snap to a grid, run
// the page setup dialog, clear the buffer and print.
class TPrintPreview_form : public QDialog {
    Q_OBJECT
public:
    explicit TPrintPreview_form(QWidget* parent = nullptr);
    ~TPrintPreview_form() override;

    TPanel* Panel3 = nullptr;        // toolbar
    QScrollArea* sb = nullptr;       // scroll box holding the page area
    TPanel* Panel2 = nullptr;        // status panel; its caption is the status text
    TExplorerButton* FirstBtn = nullptr;
    TExplorerButton* LastBtn = nullptr;
    TExplorerButton* PriorBtn = nullptr;
    TExplorerButton* NextBtn = nullptr;
    TExplorerButton* WidthButton = nullptr;
    TExplorerButton* FullButton = nullptr;
    TExplorerButton* ThisPageBtn = nullptr;
    TExplorerButton* PrintBtn = nullptr;
    TExplorerButton* SetupBtn = nullptr;
    TExplorerButton* ClearBtn = nullptr;
    TExplorerButton* CloseButton = nullptr;
    QCheckBox* SnapToGrid = nullptr;
    QLineEdit* Edit1 = nullptr;      // grid size
    TUpDown* UpDown1 = nullptr;
    QLabel* GridError = nullptr;     // why the grid size box holds a refused entry

    TPanelWithCanvas* PaintArea = nullptr;  // the page area
    TStretchHandle* StretchHandle1 = nullptr;
    TPageSetupDialog* PageSetupDialog1 = nullptr;
    TPrintout* Printout = nullptr;          // the buffer that made the window
    std::int32_t CurrentPage = 1;
    bool FullPage = true;

    // The page setup margins in thousandths of an inch (left, top, right,
    // bottom), one inch each until the page setup dialog confirms others.
    TRect PageSetupMargins() const;
    void SetPageSetupMargins(const TRect& margins);

    void FormCreate();
    void FormDestroy();
    void FormShow();
    void PaintAreaPaint(void* sender);
    void FirstBtnClick();
    void PriorBtnClick();
    void NextBtnClick();
    void LastBtnClick();
    void WidthButtonClick();
    void FullButtonClick();
    void ThisPageBtnClick();
    void PrintBtnClick();
    void SetupBtnClick();
    void ClearBtnClick();
    void CloseButtonClick();
    void StretchHandle1Moved(void* sender);
    void SnapToGridClick();
    void UpDown1Changing();
    bool PageSetupDialog1InitPaintPage(void* sender, std::int16_t paperSize, TPSPaperType paperType,
                                       TPSPaperOrientation paperOrientation, TPSPrinterType printerType,
                                       PPSDlgData pSetupData);
    bool PageSetupDialog1PaintPage(void* sender, TPSPaintWhat paintWhat, TCanvas* canvas, const TRect& rect);
    // Runs the full-page zoom when FullPage is on, else the page-width zoom.
    void ApplyZoomMode();
    // The buffer changed (pages added, cleared, the window reopened): the
    // current page is clamped to the pages there are, an empty buffer shows
    // "No pages" with the print buttons off, and the page is shown afresh.
    void BufferChanged();

    // The grid sizes the grid size box accepts.
    static constexpr int kMinGridSize = 1;
    static constexpr int kMaxGridSize = 32;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the scroll box's content to the page area and its 15-pixel rim.
    void FitScrollContent();
    // Both grid steps from the grid size box, or 1 when snapping is off. A
    // box that holds no grid size leaves the grid as it was, shows why beside
    // the box and, if snapping was being switched on, unticks the check box.
    void ApplyGrid();
    // The grid size in the box, or 0 when it holds none (with the refusal shown).
    int GridSizeFromBox();
    // The handle reports a keyboard move or resize of its control.
    void StretchHandle1KeyDown(int key);
    // Page keys and shortcuts of the toolbar.
    void MakeShortcuts();

    QWidget* sbContent_ = nullptr;
    TRect pageSetupMargins_{1000, 1000, 1000, 1000};
};

// One page of the buffer: its pictures with their page rectangles and their
// on-screen views (three lists of equal length; item i is element i of each).
class Tsingle_page {
public:
    explicit Tsingle_page(TPrintPreview_form* form);
    ~Tsingle_page();
    Tsingle_page(const Tsingle_page&) = delete;
    Tsingle_page& operator=(const Tsingle_page&) = delete;

    // Appends a picture (taken over) with its page rectangle and makes its view.
    void add_metafile(std::unique_ptr<TMetafile> metafile, const TRect& rect);
    std::int32_t obj_count() const { return std::int32_t(FMetafiles.size()); }
    // Composes the page into one sheet-sized picture: each item stretched into
    // its page rectangle, later items over earlier ones. The page keeps it.
    TMetafile* GetMetaFile();
    // Draws the page as its composed picture would show stretched into
    // sheet, straight onto the canvas: printing needs no copy of the pictures.
    void Draw(TCanvas& canvas, const TRect& sheet) const;

    // The item views' events.
    void Special_Paint_handler(void* Sender);
    void Special_Mouse_handler(void* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // Recomputes the item's page rectangle from its view's bounds at the
    // current zoom factor.
    void Special_Resize_handler(void* Sender);

    // Index of a view among the page's views; -1 when it is not one of them.
    int IndexOfView(const void* view) const;

    std::unique_ptr<TMetafileCanvas> FCanvas;  // only while GetMetaFile composes
    std::unique_ptr<TMetafile> FMetaFile;      // the last composed picture
    std::vector<std::unique_ptr<TMetafile>> FMetafiles;
    // Owned; a view that Qt has already destroyed reads as null.
    std::vector<QPointer<TPanelWithCanvas>> FControls;
    std::vector<TRect> FRects;
    TPrintPreview_form* parent_form;
};

class TPrintout {
public:
    TPrintout();
    ~TPrintout();
    TPrintout(const TPrintout&) = delete;
    TPrintout& operator=(const TPrintout&) = delete;

    std::int32_t PageCount() const { return std::int32_t(Pages.size()); }
    // Appends an empty page and returns its number.
    std::int32_t NewPage();
    // Places a picture (taken over) with its top-left corner x inches from the
    // sheet's left edge and y inches from its top edge, at the size it has on
    // the screen. page -1 is the last page; a page beyond the last creates the
    // pages up to it. With no pages, a page below 1 places nothing; with
    // pages, 0 or below -1 raises EListError.
    void AddMetafile(std::int32_t page, std::unique_ptr<TMetafile> metafile, double x, double y);
    void Clear();
    // Page n composed afresh, owned by the page; null when there is no page n.
    // The buffer keeps one composed sheet at a time: composing a page drops
    // the sheet of the page composed before.
    TMetafile* PageMetafile(std::int32_t n);
    void PrintAll();
    void PrintPage(std::int32_t n);
    void ShowPreview();
    void RefreshPrinterMetrics();
    // The preview window, made on first use.
    TPrintPreview_form& Form();

    // Shows page n in the preview's page area, or hides the area when there
    // is no page n.
    void ShowPage(std::int32_t n);
    // Positions page n's item views for a zoom factor (screen pixels per
    // printer pixel).
    void LayoutPage(std::int32_t n, double scale);

    std::vector<std::unique_ptr<Tsingle_page>> Pages;
    std::int32_t LastPage = 0;
    std::int32_t ShownPage = -1;
    double LastScale = 0;
    // Null until Form() first needs it.
    std::unique_ptr<TPrintPreview_form> PreviewForm;
    QString Title;

private:
    void PrintPages(std::int32_t first, std::int32_t last);
    void DetachHandle();
    void NotifyForm();

    std::int32_t composedPage_ = 0;  // the page whose sheet is kept; 0 none
};

PLOTEK_PUBLIC_END
