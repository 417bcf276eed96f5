// Helpers shared by the Qt-based test suites.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class TMetafile;

// Messages the default error handler received since the suite started (the
// test main installs a sink that appends here). Tests clear it as they need.
QStringList& TestMessages();

namespace testsupport {

// Whether a command-line tool is on the PATH (pdfinfo, pdftotext, ...).
bool HaveTool(const QString& name);

// Runs a tool and returns its standard output; empty when it fails.
QString RunTool(const QString& tool, const QStringList& args);

// Page count and first page size of a PDF as pdfinfo reports them; pages is
// -1 when pdfinfo cannot read the file.
struct PdfInfo {
    int pages = -1;
    double width = 0, height = 0;  // points
};
PdfInfo ReadPdfInfo(const QString& file);

// Out-of-memory tests run their body in a child process of the test binary,
// so that a process the failure aborts fails the test instead of ending the
// suite. The parent calls RunInChildWithMemory(mb) from the test, which runs
// the same test again in a child and checks that the child passed; the
// child, where InMemoryLimitedChild() is true, limits its memory with
// LimitMemory() and runs the body. Allocations beyond about `mb` megabytes
// then fail: the address space is limited to what the child uses at that
// moment plus `mb` (RLIMIT_AS); under AddressSanitizer, which needs its huge
// address space, the child starts with a cap on each single allocation
// instead (malloc returns null above `mb`).
// A paused (disabled) CUPS queue of the test's own, made with the driver of
// the queue `model` and removed, with its jobs, when the object goes; so a
// test can hold jobs without stopping the queue other tests print to. Name()
// is empty when it cannot be made (not root, no such queue).
class PausedQueue {
public:
    explicit PausedQueue(const QString& model);
    ~PausedQueue();
    PausedQueue(const PausedQueue&) = delete;
    PausedQueue& operator=(const PausedQueue&) = delete;
    const QString& Name() const { return name_; }
    // Starts or stops the queue (cupsenable, cupsdisable).
    bool SetPaused(bool paused);

private:
    QString name_;
};

bool InMemoryLimitedChild();
void RunInChildWithMemory(int mb);
void LimitMemory();

// A metafile replayed on a white image of its size times scale, drawn at
// that scale.
QImage Replayed(const TMetafile& m, double scale);

}  // namespace testsupport

// Qt's libraries are built without exception support, so an exception that
// leaves a handler skips the cleanups of the Qt frames it passes (the copy of
// the event QApplication::notify makes, a guarded pointer's reference block):
// a few hundred bytes per error, allocated by Qt. While an object of this class
// lives, the leak checker ignores what is allocated.
class QtUnwindLeaksIgnored {
public:
    QtUnwindLeaksIgnored();
    ~QtUnwindLeaksIgnored();
    QtUnwindLeaksIgnored(const QtUnwindLeaksIgnored&) = delete;
    QtUnwindLeaksIgnored& operator=(const QtUnwindLeaksIgnored&) = delete;
};
