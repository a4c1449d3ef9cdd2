// Which names of the page the systems folder holds: plain and nested names
// and links that stay inside are its files; "..", absolute paths elsewhere
// and links leading out are refused, for reading and for writing.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <peer/failure.h>
#include <testsupport/process.h>

#include "system_files.h"

namespace console {
namespace {

TEST(SystemFiles, OnlyFilesInsideTheFolderAreReadOrWritten) {
  const std::string top = testsupport::tempDir("console_systems");
  const std::string dir = top + "/systems";
  testsupport::writeFile(top + "/outside.yaml", "components: []\n");
  ASSERT_EQ(mkdir((top + "/away").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  testsupport::writeFile(dir + "/a.yaml", "components: []\n");
  testsupport::writeFile(dir + "/sub/b.yaml", "components: []\n");
  ASSERT_EQ(symlink((top + "/outside.yaml").c_str(), (dir + "/out.yaml").c_str()), 0);
  ASSERT_EQ(symlink((top + "/away").c_str(), (dir + "/away").c_str()), 0);
  ASSERT_EQ(symlink("sub/b.yaml", (dir + "/in.yaml").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.yaml", (dir + "/dangling.yaml").c_str()), 0);
  // The folder itself given through a link: its files are those of the target.
  ASSERT_EQ(symlink(dir.c_str(), (top + "/linked").c_str()), 0);
  SystemFiles files(CORBA::ORB::_nil(), top + "/linked", "127.0.0.1:2809");

  struct Row {
    std::string name;
    bool forWriting;
    std::string file;  // "" when refused
  };
  const Row rows[] = {
      {"a.yaml", false, dir + "/a.yaml"},
      {"sub/b.yaml", false, dir + "/sub/b.yaml"},
      {"sub/../a.yaml", false, dir + "/a.yaml"},
      {"in.yaml", false, dir + "/sub/b.yaml"},
      {dir + "/a.yaml", false, dir + "/a.yaml"},
      {"../outside.yaml", false, ""},
      {top + "/outside.yaml", false, ""},
      {"out.yaml", false, ""},
      {"away/x.yaml", false, ""},
      {"missing.yaml", false, ""},
      {"sub", false, ""},
      {"", false, ""},
      {"new.yaml", true, dir + "/new.yaml"},
      {"sub/new.yaml", true, dir + "/sub/new.yaml"},
      {"a.yaml", true, dir + "/a.yaml"},
      {"in.yaml", true, dir + "/sub/b.yaml"},
      {"../new.yaml", true, ""},
      {"out.yaml", true, ""},
      {"away/new.yaml", true, ""},
      {"dangling.yaml", true, ""},
      {"nofolder/new.yaml", true, ""},
      {"sub/..", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + (row.forWriting ? " (writing)" : " (reading)"));
    if (row.file.empty()) {
      EXPECT_THROW(files.locate(row.name, row.forWriting), peer::Failure);
    } else {
      EXPECT_EQ(files.locate(row.name, row.forWriting), row.file);
    }
  }
  testsupport::removeTree(top);
}

}  // namespace
}  // namespace console
