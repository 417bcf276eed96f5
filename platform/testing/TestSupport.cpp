/*
 * Runs external programs, manages temporary print queues and repeats single tests in
 * memory-limited children on behalf of the suites. Tools run through QProcess with a 30 second
 * limit, and a timeout, a crash or a nonzero exit code counts as failure. A memory test passes
 * through here twice: the parent sets an environment variable and starts its own binary filtered
 * to the current test, then the child sees the variable, limits itself and runs the body.
 * PLOTEK_LSAN decides at compile time whether that limit is set on the address space or through
 * allocator options.
 */
#include "testing/TestSupport.h"

#include "Metafile.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define PLOTEK_LSAN 1
#endif

namespace testsupport {

bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Empty text is ambiguous: a tool that succeeds without printing anything gives the same result as
// one that failed. Standard error is not part of the result.
QString RunTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    // The wait also returns false when the program could not be started, so a missing tool ends
    // here as well.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A failed run yields empty text, neither pattern matches, and the defaults stay: -1 pages, 0 by 0
// points. A line "Page size: 595.28 x 841.89 pts" gives width 595.28 and height 841.89.
PdfInfo ReadPdfInfo(const QString& file) {
    const QString out = RunTool(QStringLiteral("pdfinfo"), {file});
    PdfInfo info;
    const auto pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(out);
    if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption)
                          .match(out);
    if (size.hasMatch()) {
        info.width = size.captured(1).toDouble();
        info.height = size.captured(2).toDouble();
    }
    return info;
}

namespace {

bool Succeeds(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

PausedQueue::PausedQueue(const QString& model) {
    const QString ppd = QStringLiteral("/etc/cups/ppd/%1.ppd").arg(model);
    if (model.isEmpty() || !QFile::exists(ppd)) return;
    // The process id keeps test binaries running at the same time apart: model "Office" in process
    // 4242 becomes "Office_paused_4242".
    const QString name = QStringLiteral("%1_paused_%2").arg(model).arg(QCoreApplication::applicationPid());
    if (!Succeeds(QStringLiteral("lpadmin"),
                  {QStringLiteral("-p"), name, QStringLiteral("-v"), QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), ppd}))
        return;
    // Set before the next step because SetPaused addresses the queue through name_. If that step
    // fails, the queue is removed again and the name cleared, so the destructor has nothing to
    // undo.
    name_ = name;
    if (!Succeeds(QStringLiteral("cupsaccept"), {name_}) || !SetPaused(true)) {
        Succeeds(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name_});
        name_.clear();
    }
}

PausedQueue::~PausedQueue() {
    if (name_.isEmpty()) return;
    // Jobs are cancelled while the queue still exists, since cancel finds them by its name.
    Succeeds(QStringLiteral("cancel"), {QStringLiteral("-a"), name_});
    Succeeds(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name_});
}

bool PausedQueue::SetPaused(bool paused) {
    return Succeeds(paused ? QStringLiteral("cupsdisable") : QStringLiteral("cupsenable"), {name_});
}

namespace {

const char* const kChildMemory = "PLOTEK_CHILD_MEMORY_MB";

// The process's address space in bytes, from /proc/self/status.
[[maybe_unused]] long long AddressSpaceInUse() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const auto m = QRegularExpression(QStringLiteral("^VmSize:\\s+(\\d+) kB"), QRegularExpression::MultilineOption)
                       .match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

}  // namespace

bool InMemoryLimitedChild() { return qEnvironmentVariableIsSet(kChildMemory); }

void RunInChildWithMemory(int mb) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                     QString::fromUtf8(test->name()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMemory), QString::number(mb));
#ifdef PLOTEK_LSAN
    // The sanitizer reads its options at process start, so the parent has to place them in the
    // child's environment; options already present are kept in front.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty()) asan += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + QStringLiteral("allocator_may_return_null=1:max_allocation_size_mb=%1").arg(mb));
#endif
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    const bool finished = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(finished) << "the child did not finish\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed\n" << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a filter that matches no test also ends with 0, but then reports
    // 0 tests passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

void LimitMemory() {
#ifndef PLOTEK_LSAN
    const long long mb = qEnvironmentVariableIntValue(kChildMemory);
    const long long inUse = AddressSpaceInUse();
    ASSERT_GT(inUse, 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    // Only the soft limit changes. With 300 MB in use and mb = 64 it becomes 364 MB, counted from
    // the moment of the call, so call this right before the body.
    limit.rlim_cur = rlim_t(inUse + mb * 1024 * 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
#endif
}

QImage Replayed(const TMetafile& m, double scale) {
    // Rounded up so that a partly covered last pixel is kept: a width of 101 at scale 1.5 is 151.5
    // and gives 152 pixels.
    QImage image(int(std::ceil(m.Width() * scale)), int(std::ceil(m.Height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(scale, scale);
    QPicture picture = m.Picture();
    picture.play(&p);
    return image;
}

}  // namespace testsupport

QtUnwindLeaksIgnored::QtUnwindLeaksIgnored() {
#ifdef PLOTEK_LSAN
    // Disabling nests and applies to the calling thread, so the object must be destroyed on the
    // thread that created it.
    __lsan_disable();
#endif
}

QtUnwindLeaksIgnored::~QtUnwindLeaksIgnored() {
#ifdef PLOTEK_LSAN
    __lsan_enable();
#endif
}
