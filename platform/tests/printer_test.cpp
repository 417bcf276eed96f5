/*
 * Drives the shared TPrinter object through whole print jobs and checks what ends up on disk or in
 * a CUPS queue. The fixtures select a printer in SetUp; a job then goes from BeginDoc through
 * drawing and NewPage to EndDoc or Abort, and the tests look at the printer's state, the files
 * left behind and the job the scheduler reports. Since the same printer object serves one test
 * after another, a setting that SetUp does not touch has to be put back by the test that changed
 * it. Disk errors are produced by swapping the write, sync and close calls for ones that fail on
 * demand.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include "Canvas.h"
#include "Exceptions.h"
#include "Printer.h"
#include "testing/TestSupport.h"

// Readable QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testsupport::HaveTool;
using testsupport::PdfInfo;
using testsupport::ReadPdfInfo;

// The static is initialised on the first call, so the tool is looked up once per run.
bool HavePdfInfo() {
    static const bool have = HaveTool(QStringLiteral("pdfinfo"));
    return have;
}

// Hidden files are included so that a leftover temporary file shows up even if its name starts
// with a dot. Subfolders are not listed.
QStringList FilesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Also called after an abort or a cancelled dialog, so the canvas must still offer a painter then.
// The assertion returns from this helper only; the calling test runs on.
void DrawMark(int page) {
    QPainter* p = Printer().Canvas().Painter();
    ASSERT_NE(p, nullptr);
    p->drawRect(100, 100, 2000, 1000);
    p->drawText(200, 600, QStringLiteral("page %1").arg(page));
}

// Runs `action` on the next modal dialog as soon as it is shown.
void OnNextDialog(std::function<void(QFileDialog*)> action) {
    // Must be called before the code that opens the dialog: a modal dialog blocks its caller, and
    // the timer fires from the dialog's own event loop. Ticks that find no file dialog do nothing,
    // and polling goes on.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so an event loop started inside the action cannot
            // trigger it a second time. deleteLater postpones the deletion, which keeps the
            // captured action alive during the call.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start(20);
}

// Passes only if the statement raises EPrinter with exactly this text; another exception type
// escapes to the test framework. Both sides become std::string, so the text may be a literal or a
// string and is compared by content, not by pointer.
#define EXPECT_PRINTER_ERROR(statement, text)                                          \
    do {                                                                               \
        try {                                                                          \
            statement;                                                                 \
            ADD_FAILURE() << #statement " did not raise";                              \
        } catch (const EPrinter& e) {                                                  \
            EXPECT_EQ(std::string(e.what()), std::string(text)) << #statement;         \
        }                                                                              \
    } while (0)

// The PDF printer, portrait A4, writing into a fresh folder.
class PdfPrinterTest : public ::testing::Test {
protected:
    // The order matters: a running job is aborted first because settings raise an error while
    // printing, and the PDF printer is made available before its index is looked up, since one
    // test switches it off.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        TPrinter& pr = Printer();
        if (pr.Printing()) pr.Abort();
        pr.SetPdfPrinterAvailable(true);
        pr.SetPrinterIndex(int(pr.Printers().indexOf(TPrinter::PdfPrinterName())));
        pr.SetOrientation(poPortrait);
        pr.SetPageSize(QPageSize(QPageSize::A4));
        pr.SetTitle(QStringLiteral("printer test"));
        pr.SetOutputFileName(Target());
        TestMessages().clear();
    }
    // Runs after a failed assertion or a skip as well, so a job left open by a test that stopped
    // early is ended here. The file name is cleared because its folder is deleted along with the
    // fixture.
    void TearDown() override {
        TPrinter& pr = Printer();
        if (pr.Printing()) pr.Abort();
        pr.SetOutputFileName(QString());
        pr.SetPdfPrinterAvailable(true);
        pr.SetOrientation(poPortrait);
    }
    QString Target() const { return dir_.filePath(QStringLiteral("out.pdf")); }

    // Each test gets a new fixture object and with it an empty folder, so a listing shows only
    // what that test wrote.
    QTemporaryDir dir_;
};

TEST_F(PdfPrinterTest, PdfPrinterIsListedLastAndIsTheDefaultWithoutSystemPrinters) {
    TPrinter& pr = Printer();
    const QStringList list = pr.Printers();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.last(), QStringLiteral("Print to PDF"));
    // Index -1 selects the default printer. With a single entry in the list, that entry is the PDF
    // printer, so the default has to resolve to index 0.
    pr.SetPrinterIndex(-1);
    if (list.size() == 1) {
        EXPECT_EQ(pr.PrinterIndex(), 0);
        EXPECT_TRUE(pr.IsPdfPrinter());
    }
    pr.SetPrinterIndex(int(list.size()) - 1);
    EXPECT_EQ(pr.PrinterName(), TPrinter::PdfPrinterName());
    EXPECT_NE(pr.QtPrinter(), nullptr);
}

TEST_F(PdfPrinterTest, TwoPageJobGivesTwoPagesOfTheSheetInItsOrientation) {
    // Sizes are in points of 1/72 inch: A4 is 210 mm wide, and 210 / 25.4 * 72 gives 595.28.
    // Letter is 8.5 by 11 inches, or 612 by 792 points, with the sides swapped for landscape.
    struct Case {
        TPrinterOrientation orientation;
        QPageSize::PageSizeId size;
        double width, height;  // points of the written sheet
    } cases[] = {
        {poPortrait, QPageSize::A4, 595.28, 841.89},
        {poLandscape, QPageSize::A4, 841.89, 595.28},
        {poLandscape, QPageSize::Letter, 792, 612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.orientation) * 100 + int(c.size));
        TPrinter& pr = Printer();
        // Without this, the file from the previous case would still be there and the check before
        // EndDoc that no file exists yet would fail.
        QFile::remove(Target());
        pr.SetOrientation(c.orientation);
        pr.SetPageSize(QPageSize(c.size));
        pr.BeginDoc();
        ASSERT_TRUE(pr.Printing());
        EXPECT_EQ(pr.PageNumber(), 1);
        EXPECT_TRUE(pr.Canvas().Active());
        EXPECT_TRUE(pr.Canvas().IsPrinterCanvas());
        DrawMark(1);
        pr.NewPage();
        EXPECT_EQ(pr.PageNumber(), 2);
        DrawMark(2);
        // The file gets its name only when the job is complete.
        EXPECT_FALSE(QFileInfo::exists(Target()));
        pr.EndDoc();
        EXPECT_FALSE(pr.Printing());
        EXPECT_FALSE(pr.Aborted());
        EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("out.pdf")});
        // Written through a private temporary file, it still gets the
        // permissions of any new file.
        {
            // A file created in the ordinary way shows which permissions the current umask gives,
            // so the comparison holds under any umask. It is removed again because the next case
            // expects out.pdf alone in the folder.
            QFile plain(dir_.filePath(QStringLiteral("plain")));
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
            plain.close();
            EXPECT_EQ(QFileInfo(Target()).permissions(), plain.permissions());
            plain.remove();
        }
        // Only the checks of the page count and size need the tool. The loop goes on without them,
        // and the skip is reported once all cases have run.
        if (!HavePdfInfo()) continue;
        const PdfInfo info = ReadPdfInfo(Target());
        EXPECT_EQ(info.pages, 2);
        EXPECT_NEAR(info.width, c.width, 0.5);
        EXPECT_NEAR(info.height, c.height, 0.5);
    }
    if (!HavePdfInfo()) GTEST_SKIP() << "pdfinfo is not installed";
}

TEST_F(PdfPrinterTest, MetricsFollowOrientationPaperAndMargins) {
    TPrinter& pr = Printer();
    EXPECT_EQ(pr.PixelsPerInchX(), 1200);
    EXPECT_EQ(pr.PixelsPerInchY(), 1200);
    // A4 at 1200 dpi with the printer's default margins of 10 pt.
    EXPECT_EQ(pr.PhysicalWidth(), 9917);
    // The figures match a sheet of 595 by 842 points: 842 / 72 * 1200 is 14033.3, and 595 / 72 *
    // 1200 is 9916.7, which rounds to 9917.
    EXPECT_EQ(pr.PhysicalHeight(), 14033);
    EXPECT_EQ(pr.PhysicalOffsetX(), 167);
    EXPECT_EQ(pr.PhysicalOffsetY(), 167);
    // A margin of 10 points is 10 / 72 * 1200 = 166.7, so 167 dots. Taken off both sides this
    // leaves 9917 - 334 = 9583, and 14033 - 334 = 13699 for the height.
    EXPECT_EQ(pr.PageWidth(), 9583);
    EXPECT_EQ(pr.PageHeight(), 13699);

    pr.SetOrientation(poLandscape);
    EXPECT_EQ(pr.Orientation(), poLandscape);
    EXPECT_EQ(pr.PhysicalWidth(), 14033);
    EXPECT_EQ(pr.PhysicalHeight(), 9917);
    EXPECT_EQ(pr.PageWidth(), 13699);
    EXPECT_EQ(pr.PageHeight(), 9583);

    // One inch left and top, half an inch right and bottom.
    pr.SetPageMargins(QMarginsF(25.4, 25.4, 12.7, 12.7), QPageLayout::Millimeter);
    EXPECT_EQ(pr.PhysicalOffsetX(), 1200);
    EXPECT_EQ(pr.PhysicalOffsetY(), 1200);
    // The left margin takes 1200 dots and the right one 600, together 1800; top and bottom add up
    // to the same.
    EXPECT_EQ(pr.PageWidth(), 14033 - 1800);
    EXPECT_EQ(pr.PageHeight(), 9917 - 1800);
    EXPECT_PRINTER_ERROR(pr.SetPageMargins(QMarginsF(-1, 0, 0, 0)), "Invalid page margins");
    // NaN needs a case of its own: it compares false with everything, so a plain test for values
    // below zero would let it through.
    EXPECT_PRINTER_ERROR(pr.SetPageMargins(QMarginsF(qQNaN(), 0, 0, 0)), "Invalid page margins");

    // In full-page mode the origin is the corner of the sheet and the page width is the whole
    // sheet, whatever margins are set.
    pr.SetFullPage(true);
    EXPECT_EQ(pr.PageWidth(), 14033);
    EXPECT_EQ(pr.PhysicalOffsetX(), 0);
    pr.SetFullPage(false);
    // SetUp sets no margins, so the 10-point defaults are put back here for the tests that follow.
    pr.SetPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Point);

    // Orientation and paper survive a change of printer.
    pr.SetPageSize(QPageSize(QPageSize::Letter));
    // Goes to the default printer and back to the last entry, the PDF printer. With no system
    // printers both calls select the same one.
    pr.SetPrinterIndex(-1);
    pr.SetPrinterIndex(int(pr.Printers().size()) - 1);
    EXPECT_EQ(pr.Orientation(), poLandscape);
    EXPECT_EQ(pr.PageSize().id(), QPageSize::Letter);
}

TEST_F(PdfPrinterTest, AbortedJobLeavesNoFileAndKeepsAnOlderOne) {
    TPrinter& pr = Printer();
    // An older file under the target name must survive an aborted job.
    {
        QFile old(Target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older content");
    }
    pr.BeginDoc();
    DrawMark(1);
    pr.NewPage();
    DrawMark(2);
    pr.Abort();
    EXPECT_FALSE(pr.Printing());
    EXPECT_TRUE(pr.Aborted());
    // The single name shows that the unfinished output is gone. The content is read as well,
    // because a listing cannot tell the old file from a new one of the same name.
    EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("out.pdf")});
    {
        QFile old(Target());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("older content"));
    }
    // The caller's page loop may run on: drawing, new pages and the end of
    // the job are harmless and write nothing.
    DrawMark(3);
    pr.NewPage();
    // None of these calls raises an error after an abort, so a page loop needs no check of its
    // own. The aborted state lasts until the next BeginDoc clears it.
    pr.EndDoc();
    pr.Abort();
    EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("out.pdf")});

    // The next job starts afresh and replaces the old file.
    pr.BeginDoc();
    EXPECT_FALSE(pr.Aborted());
    DrawMark(1);
    pr.EndDoc();
    QFile done(Target());
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    EXPECT_TRUE(done.readAll().startsWith("%PDF"));
    EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("out.pdf")});
}

TEST_F(PdfPrinterTest, WithoutFileNameTheJobAsksForOneAndCancelIsQuiet) {
    TPrinter& pr = Printer();
    // An empty output name is what makes BeginDoc open the save dialog.
    pr.SetOutputFileName(QString());

    OnNextDialog([](QFileDialog* d) { d->reject(); });
    pr.BeginDoc();
    EXPECT_FALSE(pr.Printing());
    // Cancelling counts as an abort, not as an error: BeginDoc returns normally, and the drawing
    // calls below run through without effect.
    EXPECT_TRUE(pr.Aborted());
    DrawMark(1);
    pr.NewPage();
    pr.EndDoc();
    EXPECT_TRUE(TestMessages().isEmpty());
    EXPECT_TRUE(FilesIn(dir_.path()).isEmpty());

    const QString folder = dir_.path();
    OnNextDialog([folder](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        d->setDirectory(folder);
        // Typed into the name field (selectFile leaves a focused field alone).
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The field is found by the object name it has inside Qt's own file dialog; a native
        // dialog would have no such child.
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("chosen"));
        // accept is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base class still runs the file dialog's version, which handles the typed
        // name.
        static_cast<QDialog*>(d)->accept();
    });
    pr.BeginDoc();
    ASSERT_TRUE(pr.Printing());
    DrawMark(1);
    pr.EndDoc();
    // The dialog adds the suffix; the name is asked again for the next job.
    EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("chosen.pdf")});
    EXPECT_TRUE(pr.OutputFileName().isEmpty());
}

TEST_F(PdfPrinterTest, MisuseAndBadTargetsRaisePrinterErrors) {
    TPrinter& pr = Printer();
    const int count = int(pr.Printers().size());
    // Since -1 stands for the default printer, -2 is the first invalid index below the range, and
    // the list size is the first one above it.
    EXPECT_PRINTER_ERROR(pr.SetPrinterIndex(-2), "Printer index out of range");
    EXPECT_PRINTER_ERROR(pr.SetPrinterIndex(count), "Printer index out of range");
    EXPECT_PRINTER_ERROR(pr.NewPage(), "Printer is not currently printing");
    EXPECT_PRINTER_ERROR(pr.EndDoc(), "Printer is not currently printing");
    EXPECT_PRINTER_ERROR(pr.Abort(), "Printer is not currently printing");

    pr.BeginDoc();
    // The refused calls must leave the running job as it was, which the check of Printing after
    // them confirms.
    EXPECT_PRINTER_ERROR(pr.BeginDoc(), "Printing in progress");
    EXPECT_PRINTER_ERROR(pr.SetOrientation(poLandscape), "Printing in progress");
    EXPECT_PRINTER_ERROR(pr.SetPrinterIndex(count - 1), "Printing in progress");
    EXPECT_PRINTER_ERROR(pr.SetPageSize(QPageSize(QPageSize::A5)), "Printing in progress");
    EXPECT_TRUE(pr.Printing());
    pr.Abort();

    // A folder, or a file in a folder that does not exist: no job, nothing left.
    const QString missing = dir_.filePath(QStringLiteral("no/such/folder/x.pdf"));
    // The first target fails because it is an existing folder, the second with the system's own
    // error text. The path appears in the message with native separators, so the expected text is
    // built in the same way.
    const std::pair<QString, std::string> bad[] = {
        {dir_.path(), "Cannot create the file \"" + QDir::toNativeSeparators(dir_.path()).toStdString() + "\": it is a folder"},
        {missing, "Cannot create the file \"" + QDir::toNativeSeparators(missing).toStdString() +
                      "\": No such file or directory"},
    };
    for (const auto& [target, text] : bad) {
        pr.SetOutputFileName(target);
        EXPECT_PRINTER_ERROR(pr.BeginDoc(), text);
        // If a failed BeginDoc left a job open, setting up the next target would be working on a
        // printer that is still printing.
        EXPECT_FALSE(pr.Printing());
    }
    EXPECT_TRUE(FilesIn(dir_.path()).isEmpty());
}

// Injected file failures: a write budget after which writes fail with a given
// error, or a failing sync or close; or writes that take only a few bytes at a
// time.
struct FileFault {
    // The settings are static because the replacement calls are static functions with no object to
    // hold state.
    static inline std::atomic<long long> budget{-1};  // bytes left; -1 = no limit
    static inline std::atomic<int> writeError{0};
    static inline std::atomic<int> syncError{0};
    static inline std::atomic<int> closeError{0};
    static inline std::atomic<size_t> chunk{0};  // 0 = whole writes

    static ssize_t Write(int fd, const void* data, size_t size) {
        // The limit per call is applied first, then the budget. With a budget of 20000 and a write
        // of 32768 bytes, the first call takes 20000 and the next one fails, much as a disk fills
        // up: a short write, then an error.
        if (chunk) size = std::min(size, size_t(chunk));
        if (budget >= 0) {
            if (budget == 0) {
                // Failure is reported as the real system call does it, by -1 with the reason in
                // errno, because the message expected by the tests is made from that error.
                errno = writeError;
                return -1;
            }
            size = std::min(size, size_t(budget));
            budget -= (long long)size;
        }
        return ::write(fd, data, size);
    }
    static int Sync(int fd) {
        if (syncError) {
            errno = syncError;
            return -1;
        }
        return ::fsync(fd);
    }
    static int Close(int fd) {
        // The descriptor is really closed before an error is reported, so an injected close
        // failure does not leak it.
        const int r = ::close(fd);
        if (closeError) {
            errno = closeError;
            return -1;
        }
        return r;
    }
    static void Reset() {
        budget = -1;
        writeError = syncError = closeError = 0;
        chunk = 0;
    }
};

class InjectedFileFaults {
public:
    // The faults are reset before the calls are installed, so settings left from earlier cannot
    // take effect. The table of calls is static because only its address is handed over, and it
    // has to stay valid as long as it is in use.
    InjectedFileFaults() {
        FileFault::Reset();
        static const TPrintFileCalls calls{FileFault::Write, FileFault::Sync, FileFault::Close};
        SetPrintFileCallsForTesting(&calls);
    }
    // Passing null ends the use of the replacement calls. Doing this in a destructor covers a test
    // that leaves early through a failed assertion.
    ~InjectedFileFaults() {
        SetPrintFileCallsForTesting(nullptr);
        FileFault::Reset();
    }
};

// Enough pages of marks to make a PDF of a few hundred kilobytes.
void DrawBusyJob(int pages) {
    // The coordinates stay below 9000 across and 13000 down, inside the A4 page area of 9583 by
    // 13699 dots. The output has to be larger than the biggest write budget in use, 50000 bytes,
    // or the failures midway would never happen.
    for (int page = 1; page <= pages; ++page) {
        if (page > 1) Printer().NewPage();
        QPainter* p = Printer().Canvas().Painter();
        for (int i = 0; i < 4000; ++i) p->drawLine(i % 9000, 100 + i % 7000, (i * 7) % 9000, (i * 13) % 13000);
        p->drawText(200, 600, QStringLiteral("page %1").arg(page));
    }
}

void WriteOldFile(const QString& name) {
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older content");
}

// A file that cannot be opened gives an empty array, so a comparison with the old content fails
// instead of passing unnoticed.
QByteArray ReadFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(PdfPrinterTest, AFailedWriteSyncOrCloseFailsTheJobAndKeepsTheOlderFile) {
    InjectedFileFaults faults;
    // A budget of -1 lets the data through in full, so that the sync and close cases fail at that
    // step and not earlier.
    struct Case {
        const char* name;
        long long budget;
        int writeError, syncError, closeError;
        const char* message;
    } cases[] = {
        {"disk full at once", 0, ENOSPC, 0, 0, "The print job failed: No space left on device"},
        {"disk full midway", 20000, ENOSPC, 0, 0, "The print job failed: No space left on device"},
        {"device error midway", 50000, EIO, 0, 0, "The print job failed: Input/output error"},
        {"quota at sync", -1, 0, EDQUOT, 0, "The print job failed: Disk quota exceeded"},
        {"error at close", -1, 0, 0, ENOSPC, "The print job failed: No space left on device"},
    };
    TPrinter& pr = Printer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOldFile(Target());
        // Clears the previous case's faults. A leftover sync error, for example, would make the
        // close case fail with the wrong message.
        FileFault::Reset();
        FileFault::budget = c.budget;
        FileFault::writeError = c.writeError;
        FileFault::syncError = c.syncError;
        FileFault::closeError = c.closeError;
        pr.BeginDoc();
        DrawBusyJob(3);
        // The failure has to surface here and not while drawing: even with a budget of 0, BeginDoc
        // and the page loop must finish without an exception.
        EXPECT_PRINTER_ERROR(pr.EndDoc(), c.message);
        EXPECT_FALSE(pr.Printing());
        EXPECT_EQ(ReadFile(Target()), QByteArray("older content"));
        EXPECT_EQ(FilesIn(dir_.path()), QStringList{QStringLiteral("out.pdf")});
    }

    // Writes that take a few bytes at a time are carried on, not failures.
    FileFault::Reset();
    // A buffer of 2500 bytes now takes three calls of 1000, 1000 and 500, so the writer must go on
    // from where the last call stopped.
    FileFault::chunk = 1000;
    pr.BeginDoc();
    DrawBusyJob(2);
    pr.EndDoc();
    const QByteArray pdf = ReadFile(Target());
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // A PDF ends with the %%EOF marker, perhaps followed by a line break, hence the trimming.
    // Together with the header this shows that neither end was lost.
    EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
    if (HavePdfInfo()) {
        EXPECT_EQ(ReadPdfInfo(Target()).pages, 2);
    }
}

TEST_F(PdfPrinterTest, AFullFileSystemFailsTheJobAndKeepsTheOlderFile) {
    // A small tmpfs, where the system allows mounting one (root, outside
    // most containers).
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    const QByteArray where = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // Declared after the temporary folder, so it is destroyed first and unmounts before the folder
    // is deleted. MNT_DETACH lets the unmount succeed even if a file on it is still open.
    struct Unmount {
        QByteArray where;
        ~Unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmount{where};

    TPrinter& pr = Printer();
    const QString target = mountPoint.filePath(QStringLiteral("out.pdf"));
    WriteOldFile(target);
    // With the target on the small file system, the old content must survive and no partial file
    // may stay beside it, although the error comes from the kernel and not from injected calls.
    pr.SetOutputFileName(target);
    pr.BeginDoc();
    DrawBusyJob(3);
    EXPECT_PRINTER_ERROR(pr.EndDoc(), "The print job failed: No space left on device");
    EXPECT_EQ(ReadFile(target), QByteArray("older content"));
    EXPECT_EQ(FilesIn(mountPoint.path()), QStringList{QStringLiteral("out.pdf")});
}

TEST_F(PdfPrinterTest, CupsOptionsFollowPaperOrientationCopiesAndSides) {
    using Options = std::vector<std::pair<QByteArray, QByteArray>>;
    // Portrait adds no orientation entry, and a single copy adds neither a count nor a collate
    // entry. The orientation value 4 is IPP's number for landscape. The lists are compared as
    // vectors, so the order of the options counts as well.
    struct Case {
        TPrinterOrientation orientation;
        QPageSize::PageSizeId size;
        int copies;
        bool collate;
        Options expected;
    } cases[] = {
        {poPortrait, QPageSize::A4, 1, false, {{"media", "A4"}, {"sides", "one-sided"}}},
        {poLandscape, QPageSize::Letter, 3, true,
         {{"media", "Letter"}, {"orientation-requested", "4"}, {"copies", "3"}, {"Collate", "True"},
          {"sides", "one-sided"}}},
        {poPortrait, QPageSize::A5, 2, false,
         {{"media", "A5"}, {"copies", "2"}, {"Collate", "False"}, {"sides", "one-sided"}}},
    };
    TPrinter& pr = Printer();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.size));
        pr.SetOrientation(c.orientation);
        pr.SetPageSize(QPageSize(c.size));
        pr.QtPrinter()->setCopyCount(c.copies);
        pr.QtPrinter()->setCollateCopies(c.collate);
        EXPECT_EQ(pr.CupsJobOptions(), c.expected);
    }
    // Copies are set on the Qt printer directly and SetUp does not reset them, so later jobs would
    // otherwise print two.
    pr.QtPrinter()->setCopyCount(1);
}

TEST_F(PdfPrinterTest, WithNoPrinterAtAllOperationsRaiseNoDefaultPrinter) {
    TPrinter& pr = Printer();
    pr.SetPdfPrinterAvailable(false);
    // With the PDF printer switched off, the list holds system printers only. If there is one, it
    // can serve as the default and the errors below would not occur.
    if (!pr.Printers().isEmpty()) GTEST_SKIP() << "the system has printers";
    const char* text = "There is no default printer currently selected";
    EXPECT_PRINTER_ERROR(pr.PrinterIndex(), text);
    EXPECT_PRINTER_ERROR(pr.SetOrientation(poLandscape), text);
    EXPECT_PRINTER_ERROR(pr.PageWidth(), text);
    EXPECT_PRINTER_ERROR(pr.PixelsPerInchX(), text);
    EXPECT_PRINTER_ERROR(pr.BeginDoc(), text);
    // Choosing an explicit index from an empty list is a range error, unlike the operations above,
    // which fail for want of a default printer.
    EXPECT_PRINTER_ERROR(pr.SetPrinterIndex(0), "Printer index out of range");
    EXPECT_FALSE(pr.Printing());
    EXPECT_TRUE(FilesIn(dir_.path()).isEmpty());
    // Back to the PDF printer as the default.
    pr.SetPdfPrinterAvailable(true);
    EXPECT_TRUE(pr.IsPdfPrinter());
}

// ---- A real CUPS queue (CI starts cupsd with a cups-pdf queue and names it
// in PLOTEK_CUPS_QUEUE).

class CupsPrinterTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs, which is why that
    // checks for an empty queue name again.
    void SetUp() override {
        queue_ = qEnvironmentVariable("PLOTEK_CUPS_QUEUE");
        if (queue_.isEmpty()) GTEST_SKIP() << "PLOTEK_CUPS_QUEUE is not set";
        TPrinter& pr = Printer();
        if (pr.Printing()) pr.Abort();
        // The list is read again before the search so that it includes the queue if that was added
        // after the last reading.
        pr.Refresh();
        const int index = int(pr.Printers().indexOf(queue_));
        // A queue that is not found gives -1, which SetPrinterIndex would accept as the default
        // printer, and the tests would then run against the wrong one.
        ASSERT_GE(index, 0) << queue_.toStdString() << " is not listed";
        pr.SetPrinterIndex(index);
        pr.SetOrientation(poPortrait);
        pr.SetPageSize(QPageSize(QPageSize::A4));
    }
    void TearDown() override {
        if (queue_.isEmpty()) return;
        TPrinter& pr = Printer();
        if (pr.Printing()) pr.Abort();
        pr.SetPrinterIndex(-1);
    }


    // Waits (10 s at most) until the queue is empty and a cups-pdf output file
    // whose name starts with `token` exists; returns it.
    QString WaitForOutput(const QString& token) {
        const QString outDir = QDir::homePath() + QStringLiteral("/PDF");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QProcess lpstat;
            lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue_});
            lpstat.waitForFinished(5000);
            // lpstat prints a line for each waiting job, so no output means the queue is idle.
            // Both conditions are needed: a file may already exist while its job is still being
            // written.
            const bool idle = lpstat.readAllStandardOutput().trimmed().isEmpty();
            const QStringList found =
                QDir(outDir).entryList({token + QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
            // The list is sorted by time with the newest first, so the latest match is returned.
            // The time limit is checked between rounds only, and running out of it gives an empty
            // string.
            if (idle && !found.isEmpty()) return outDir + QLatin1Char('/') + found.first();
            QThread::msleep(100);
        }
        return {};
    }

    // Letters and digits only: cups-pdf keeps them in the file name.
    static QString Token(const char* what) {
        // Process id and time in milliseconds keep files of earlier runs in the output folder from
        // matching. The x separates the two numbers, which could otherwise run together.
        return QStringLiteral("plotek%1%2x%3")
            .arg(QLatin1String(what))
            .arg(QCoreApplication::applicationPid())
            .arg(QDateTime::currentMSecsSinceEpoch());
    }

    QString queue_;
};

TEST_F(CupsPrinterTest, QueueIsListedAndIsTheDefault) {
    TPrinter& pr = Printer();
    const QStringList list = pr.Printers();
    ASSERT_TRUE(list.contains(queue_)) << list.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(list.last(), TPrinter::PdfPrinterName());
    // The default is compared only where the system's own default is this queue; elsewhere -1 may
    // select another printer, and the selection from SetUp stays.
    if (QPrinterInfo::defaultPrinterName() == queue_) {
        pr.SetPrinterIndex(-1);
        EXPECT_EQ(pr.PrinterIndex(), list.indexOf(queue_));
    }
    EXPECT_EQ(pr.PrinterName(), queue_);
    EXPECT_FALSE(pr.IsPdfPrinter());
    EXPECT_EQ(pr.PixelsPerInchX(), 1200);
    EXPECT_GT(pr.PhysicalWidth(), 0);
}

TEST_F(CupsPrinterTest, TwoPageJobReachesTheQueueAndAnAbortedOneDoesNot) {
    if (!HavePdfInfo()) GTEST_SKIP() << "pdfinfo is not installed";
    TPrinter& pr = Printer();
    ASSERT_EQ(pr.PrinterName(), queue_);

    // First a job that is aborted after one page: it must never reach the queue.
    const QString dropped = Token("aborted");
    // The last job id is remembered because it must stay the same after the abort: nothing may
    // have been handed to the scheduler, not even a job that is cancelled later.
    const int before = pr.LastJobId();
    pr.SetTitle(dropped);
    pr.BeginDoc();
    DrawMark(1);
    pr.NewPage();
    pr.Abort();
    EXPECT_EQ(pr.LastJobId(), before);

    const QString kept = Token("twopages");
    pr.SetTitle(kept);
    pr.BeginDoc();
    DrawMark(1);
    pr.NewPage();
    DrawMark(2);
    pr.EndDoc();
    // The scheduler numbers jobs upward, so a larger id means that a new job was accepted.
    EXPECT_GT(pr.LastJobId(), before);

    const QString file = WaitForOutput(kept);
    ASSERT_FALSE(file.isEmpty()) << "no output from the queue within 10 s";
    const PdfInfo info = ReadPdfInfo(file);
    EXPECT_EQ(info.pages, 2);
    EXPECT_NEAR(info.width, 595.28, 1.0);
    EXPECT_NEAR(info.height, 841.89, 1.0);
    // Jobs run in order: had the aborted one been sent, its file would be there.
    EXPECT_TRUE(QDir(QDir::homePath() + QStringLiteral("/PDF")).entryList({dropped + QStringLiteral("*")}).isEmpty());
}

TEST_F(CupsPrinterTest, AJobThatCannotBeWrittenInFullNeverReachesTheQueue) {
    TPrinter& pr = Printer();
    const int before = pr.LastJobId();
    // A temporary folder of the test's own, where the job's file goes.
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // Declared after the folder, so TMPDIR is put back before the folder is deleted. An empty
    // saved value means that the variable was unset, and it is then removed again rather than set
    // to nothing.
    struct RestoreTemp {
        QByteArray saved;
        ~RestoreTemp() {
            if (saved.isEmpty()) qunsetenv("TMPDIR");
            else qputenv("TMPDIR", saved);
        }
    } restoreTemp{savedTemp};
    {
        InjectedFileFaults faults;
        FileFault::budget = 10000;
        FileFault::writeError = ENOSPC;
        pr.SetTitle(Token("full"));
        pr.BeginDoc();
        DrawBusyJob(2);
        // Shows that the job's file really lies in this folder. Without this check, the test for
        // an empty folder at the end would also pass if the file were written somewhere else.
        EXPECT_EQ(FilesIn(temp.path()).size(), 1);
        EXPECT_PRINTER_ERROR(pr.EndDoc(), "The print job failed: No space left on device");
    }
    // The injected faults went out of scope with the block above, so the real file calls are back
    // by now.
    EXPECT_EQ(pr.LastJobId(), before);
    EXPECT_TRUE(FilesIn(temp.path()).isEmpty());
}

TEST_F(CupsPrinterTest, AStoppedPrintSystemIsNamed) {
    TPrinter& pr = Printer();
    const int before = pr.LastJobId();
    pr.SetTitle(Token("stopped"));
    pr.BeginDoc();
    DrawMark(1);
    // As if cupsd had stopped since the printer list was read: its socket is gone.
    cupsSetServer("/nonexistent/plotek-test/cups.sock");
    // A null name returns to the default server. Without this, later tests would still try to
    // reach the missing socket.
    struct RestoreServer {
        ~RestoreServer() { cupsSetServer(nullptr); }
    } restore;
    // The job is handed to the scheduler at its end, so a server that vanishes after BeginDoc is
    // noticed here, and no new job id may be recorded.
    EXPECT_PRINTER_ERROR(pr.EndDoc(), "The print job failed: the print system is not running");
    EXPECT_EQ(pr.LastJobId(), before);
}

// One attribute of a job, as the scheduler reports it ("" when absent).
QString JobAttribute(int job, const char* name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    // The job's name is shown to its owner only.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request itself, so only the response is deleted below. If the
    // scheduler cannot be reached, the response is null and the result stays empty.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    QString value;
    if (ipp_attribute_t* a = response ? ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr) {
        // Numbers and enumerations, such as the job state, are read as integers and turned into
        // text; other types are read as strings. Only the first value of an attribute is used.
        switch (ippGetValueTag(a)) {
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM: value = QString::number(ippGetInteger(a, 0)); break;
        default: value = QString::fromUtf8(ippGetString(a, 0, nullptr)); break;
        }
    }
    ippDelete(response);
    return value;
}

TEST_F(CupsPrinterTest, APausedQueueHoldsTheJobWithTheJobsSettings) {
    testsupport::PausedQueue paused(queue_);
    if (paused.Name().isEmpty()) GTEST_SKIP() << "cannot add a queue";
    TPrinter& pr = Printer();
    // The new queue was added after SetUp read the list, so without another refresh its index
    // would be -1 and select the default printer.
    pr.Refresh();
    pr.SetPrinterIndex(int(pr.Printers().indexOf(paused.Name())));
    ASSERT_EQ(pr.PrinterName(), paused.Name());
    // Declared after the paused queue and therefore destroyed before it, so the printer is
    // switched back while that queue object still exists. An open job is aborted first because the
    // printer cannot be changed while printing.
    struct Back {
        TPrinter& pr;
        QString queue;
        ~Back() {
            if (pr.Printing()) pr.Abort();
            pr.QtPrinter()->setCopyCount(1);
            pr.SetPrinterIndex(int(pr.Printers().indexOf(queue)));
        }
    } back{pr, queue_};

    pr.SetOrientation(poLandscape);
    pr.SetPageSize(QPageSize(QPageSize::Letter));
    pr.QtPrinter()->setCopyCount(2);
    const QString title = Token("paused");
    pr.SetTitle(title);
    pr.BeginDoc();
    DrawMark(1);
    pr.EndDoc();
    const int job = pr.LastJobId();
    ASSERT_GT(job, 0);
    EXPECT_TRUE(pr.LastJobHeld());
    // A stopped queue accepts the job but leaves it pending, so its attributes can be compared
    // before any printing starts.
    EXPECT_EQ(JobAttribute(job, "job-state"), QString::number(IPP_JSTATE_PENDING));
    EXPECT_EQ(JobAttribute(job, "job-name"), title);
    // The queue's own name of the paper (its PPD may call Letter "AnsiA").
    EXPECT_EQ(pr.PageSize().id(), QPageSize::Letter);
    // Compared with the key of the selected paper rather than the word Letter, since the name can
    // differ from queue to queue.
    EXPECT_EQ(JobAttribute(job, "media"), pr.PageSize().key());
    EXPECT_EQ(JobAttribute(job, "copies"), QStringLiteral("2"));
    EXPECT_EQ(JobAttribute(job, "orientation-requested"), QString::number(IPP_ORIENT_LANDSCAPE));

    // Once the queue runs again, a job is not held.
    ASSERT_TRUE(paused.SetPaused(false));
    // Copies and orientation go back to plain values, so the second job differs from the first in
    // more than the state of the queue; only the held flag is checked for it.
    pr.QtPrinter()->setCopyCount(1);
    pr.SetOrientation(poPortrait);
    pr.SetTitle(Token("resumed"));
    pr.BeginDoc();
    DrawMark(1);
    pr.EndDoc();
    EXPECT_FALSE(pr.LastJobHeld());
}

}  // namespace
