// The release archive unpacked beside the installation by a real tar.
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "update/installer.h"

namespace {

// Lists every entry, hidden ones included, without . and .., so any leftover file or folder from
// unpacking would show up.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    return names;
}

// A folder tree packed by tar as the release script packs it.
std::string Pack(const vorn_test::TempFolder& temp, const std::string& name, const std::vector<std::string>& files) {
    // Each archive gets its own source folder under temp, so several Pack calls in one test do not
    // mix their files.
    const std::string source = temp / ("src-" + name);
    for (const std::string& file : files) {
        const std::string path = source + "/" + file;
        // Creates the parent folders of each file before writing it.
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
    }
    const std::string archive = temp / (name + ".tar.gz");
    QProcess tar;
    // Packing "." from inside the source folder stores paths relative to it, so the archive's top
    // entries are exactly the folders and files listed.
    tar.start("tar", {"-czf", QString::fromStdString(archive), "-C", QString::fromStdString(source), "."});
    // A failed or hung tar fails the test, but the archive path is still returned.
    EXPECT_TRUE(tar.waitForFinished(60000) && tar.exitCode() == 0);
    return archive;
}

// The program is expected at the release folder's bin/vorn, directly under TargetParent, and must
// be executable. StartProgram is off so that Run does not launch it.
TEST(Installer, UnpacksOneReleaseFolderBesideTheInstallationOnce) {
    vorn_test::TempFolder temp;
    const std::string archive = Pack(temp, "release", {"vorn-9.9.9/bin/vorn", "vorn-9.9.9/README.md"});
    ::mkdir((temp / "programs").c_str(), 0755);
    TInstaller installer;
    installer.TargetParent = temp / "programs";
    installer.StartProgram = false;
    ASSERT_TRUE(installer.Run(archive)) << installer.Error();
    EXPECT_EQ(installer.Program(), temp / "programs/vorn-9.9.9/bin/vorn");
    EXPECT_EQ(::access(installer.Program().c_str(), X_OK), 0);
    // Nothing is left of the unpacking but the release.
    EXPECT_EQ(NamesIn(temp / "programs"), std::vector<std::string>{"vorn-9.9.9"});

    // The same release again would overwrite a running installation: refused.
    EXPECT_FALSE(installer.Run(archive));
    // The error names the existing release folder in quotes, and the folder listing stays
    // unchanged.
    EXPECT_EQ(installer.Error(), "'" + temp / "programs/vorn-9.9.9" + "' exists already");
    EXPECT_EQ(NamesIn(temp / "programs"), std::vector<std::string>{"vorn-9.9.9"});
}

// Each case is refused with the same message and must leave the programs folder empty. An archive
// that does not exist gives a different message.
TEST(Installer, AnArchiveThatIsNotOneReleaseIsRefused) {
    vorn_test::TempFolder temp;
    struct Case {
        const char* name;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"two-folders", {"vorn-1.0.0/bin/vorn", "other/bin/vorn"}},
        {"no-program", {"vorn-1.0.0/README.md"}},
        {"loose-file", {"vorn-1.0.0/bin/vorn", "setup.sh"}},
        {"not-vorn", {"tool-1.0.0/bin/vorn"}},
    };
    ::mkdir((temp / "programs").c_str(), 0755);
    for (const Case& c : cases) {
        // A fresh installer for each case, so no error or state carries over from the previous
        // archive.
        TInstaller installer;
        installer.TargetParent = temp / "programs";
        installer.StartProgram = false;
        EXPECT_FALSE(installer.Run(Pack(temp, c.name, c.files))) << c.name;
        EXPECT_EQ(installer.Error(), "the archive does not hold one release folder with bin/vorn") << c.name;
        EXPECT_TRUE(NamesIn(temp / "programs").empty()) << c.name;
    }
    TInstaller installer;
    installer.TargetParent = temp / "programs";
    EXPECT_FALSE(installer.Run(temp / "missing.tar.gz"));
    EXPECT_EQ(installer.Error(), "the archive could not be unpacked");
}

}  // namespace
