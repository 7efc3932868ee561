/*
 * Installs a release archive by unpacking it with tar into a mkdtemp folder under the target
 * parent. It then checks that the result is exactly one "vorn-…" folder with an executable
 * bin/vorn, renames that folder into place and, when StartProgram is set, starts the program
 * detached. program_ and error_ are reset at each Run, so Program() and Error() describe only the
 * last call.
 */
#include "update/installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>

namespace {

constexpr int kUnpackTimeoutMs = 5 * 60 * 1000;

}  // namespace

bool TInstaller::Run(const std::string& archive) {
    program_.clear();
    error_.clear();
    QString parent = QString::fromStdString(TargetParent);
    // With no TargetParent, the parent is two levels above the program's folder: for
    // /opt/vorn-1.2.0/bin that is /opt.
    if (parent.isEmpty()) parent = QDir(QCoreApplication::applicationDirPath() + "/../..").absolutePath();
    // Unpacked first into a private folder beside the target, so a half-unpacked release
    // never shows under its own name.
    std::string pattern = parent.toStdString() + "/.vorn-install-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error_ = "cannot make a folder in '" + parent.toStdString() + "'";
        return false;
    }
    QDir staging(QString::fromStdString(pattern));
    QProcess tar;
    tar.start("tar", {"-xzf", QString::fromStdString(archive), "-C", staging.path(), "--no-same-owner",
                      "--no-same-permissions"});
    const bool unpacked = tar.waitForFinished(kUnpackTimeoutMs) && tar.exitStatus() == QProcess::NormalExit &&
                          tar.exitCode() == 0;
    const QStringList folders = staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const QStringList files = staging.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Hidden files and any extra folder fail the check, so only a lone release folder is moved.
    const bool one_release = folders.size() == 1 && files.isEmpty() && folders.front().startsWith("vorn-") &&
                             QFileInfo(staging.filePath(folders.front() + "/bin/vorn")).isExecutable();
    const QString target = parent + "/" + (folders.isEmpty() ? QString() : folders.front());
    // The rename is reached only when one_release holds, so folders.front() is never read from an
    // empty list; a target that already exists is refused, not overwritten.
    if (!unpacked || !one_release || QFileInfo::exists(target) ||
        !QDir().rename(staging.filePath(folders.front()), target)) {
        error_ = !unpacked ? "the archive could not be unpacked"
                 : !one_release ? "the archive does not hold one release folder with bin/vorn"
                                : "'" + target.toStdString() + "' exists already";
        staging.removeRecursively();
        return false;
    }
    staging.removeRecursively();
    program_ = (target + "/bin/vorn").toStdString();
    // A failed start still leaves the new release installed, and program_ keeps naming it.
    if (StartProgram && !QProcess::startDetached(QString::fromStdString(program_), {})) {
        error_ = "'" + program_ + "' could not be started";
        return false;
    }
    return true;
}
