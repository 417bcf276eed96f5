#include "testing/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define PLOTEK_LSAN 1
#endif

namespace testsupport {

bool HaveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

QString RunTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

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

}  // namespace testsupport

QtUnwindLeaksIgnored::QtUnwindLeaksIgnored() {
#ifdef PLOTEK_LSAN
    __lsan_disable();
#endif
}

QtUnwindLeaksIgnored::~QtUnwindLeaksIgnored() {
#ifdef PLOTEK_LSAN
    __lsan_enable();
#endif
}
