#include <set>

#include "dos_fixture.h"

namespace pc::testing {
namespace {

constexpr uint16_t kFcb = 0x0400;
constexpr uint16_t kDta = 0x0800;
constexpr uint16_t kText = 0x0300;

class DosFcbTest : public DosFixture {
 protected:
  void SetUp() override {
    Start();
    Call(0x1A00, [](Regs& r) {
      r.ds = kScratch;
      r.dx = kDta;
    });
  }

  Memory& mem() { return machine->memory(); }

  // An FCB at `at` filled by function 29h from `name`; an extended one with
  // `attributes` when asked for.
  FarPtr MakeFcb(const std::string& name, std::optional<uint8_t> attributes = std::nullopt,
                 uint16_t at = kFcb) {
    mem().Fill(MakeFar(kScratch, at).ToLinear(), 44, 0);
    uint16_t fcb = at;
    if (attributes) {
      mem().Write8(MakeFar(kScratch, at), 0xFF);
      mem().Write8(MakeFar(kScratch, at + 6), *attributes);
      fcb = static_cast<uint16_t>(at + 7);
    }
    Text(kText, name);
    Regs r = Call(0x2900, [&](Regs& x) {
      x.ds = kScratch;
      x.si = kText;
      x.es = kScratch;
      x.di = fcb;
    });
    EXPECT_NE(r.AL(), 0xFF) << name;
    return MakeFar(kScratch, at);
  }
  FarPtr Field(uint16_t offset, uint16_t at = kFcb) { return MakeFar(kScratch, at + offset); }

  uint8_t FcbCall(uint8_t ah, FarPtr fcb = MakeFar(kScratch, kFcb), uint16_t cx = 0) {
    return Call(static_cast<uint16_t>(ah << 8),
                [&](Regs& r) {
                  r.ds = fcb.segment;
                  r.dx = fcb.offset;
                  r.cx = cx;
                })
        .AL();
  }

  void PutDta(const std::string& bytes) {
    mem().CopyIn(MakeFar(kScratch, kDta).ToLinear(),
                 std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  std::string DtaBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
      s[i] = static_cast<char>(mem().Read8(MakeFar(kScratch, static_cast<uint16_t>(kDta + i))));
    }
    return s;
  }

  // Names found by search first/next for `pattern`.
  std::set<std::string> Search(const std::string& pattern,
                               std::optional<uint8_t> attributes = std::nullopt) {
    FarPtr fcb = MakeFcb(pattern, attributes);
    std::set<std::string> names;
    uint16_t nameAt = attributes ? kDta + 8 : kDta + 1;
    for (uint8_t al = FcbCall(0x11, fcb); al == 0; al = FcbCall(0x12, fcb)) {
      std::string n = DtaBytes(nameAt - kDta + 11).substr(nameAt - kDta);
      names.insert(n);
    }
    return names;
  }
};

// Given a file made through an FCB, its records come back sequentially, at
// random and as a block, and rename and delete change the host folder.
TEST_F(DosFcbTest, CreateWriteReadRenameDeleteRoundTrip) {
  MakeFcb("c:data.txt");
  ASSERT_EQ(FcbCall(0x16), 0);
  EXPECT_EQ(mem().Read8(Field(0)), 3);  // the drive byte names C:
  EXPECT_EQ(mem().Read16(Field(0x0E)), 128);
  mem().Write16(Field(0x0E), 4);  // four-byte records
  mem().Write8(Field(0x20), 0);
  for (std::string record : {"abcd", "efgh", "ijkl"}) {
    PutDta(record);
    ASSERT_EQ(FcbCall(0x15), 0);
  }
  EXPECT_EQ(mem().Read8(Field(0x20)), 3);
  EXPECT_EQ(FcbCall(0x10), 0);
  EXPECT_EQ(HostText("DATA.TXT"), "abcdefghijkl");

  MakeFcb("DATA.TXT");
  ASSERT_EQ(FcbCall(0x0F), 0);
  EXPECT_EQ(mem().Read32(Field(0x10).ToLinear()), 12u);
  mem().Write16(Field(0x0E), 4);
  mem().Write8(Field(0x20), 1);
  EXPECT_EQ(FcbCall(0x14), 0);
  EXPECT_EQ(DtaBytes(4), "efgh");
  EXPECT_EQ(FcbCall(0x14), 0);
  EXPECT_EQ(FcbCall(0x14), 1);  // end of file

  mem().Write32(Field(0x21).ToLinear(), 0);
  Regs block = Call(0x2700, [](Regs& r) {
    r.ds = kScratch;
    r.dx = kFcb;
    r.cx = 5;
  });
  EXPECT_EQ(block.AL(), 1);
  EXPECT_EQ(block.cx, 3);
  EXPECT_EQ(DtaBytes(12), "abcdefghijkl");
  EXPECT_EQ(mem().Read32(Field(0x21).ToLinear()), 3u);

  mem().Write32(Field(0x21).ToLinear(), 2);
  PutDta("IJKL");
  EXPECT_EQ(FcbCall(0x22), 0);
  EXPECT_EQ(HostText("DATA.TXT"), "abcdefghIJKL");

  mem().Write32(Field(0x21).ToLinear(), 0);
  EXPECT_EQ(FcbCall(0x23), 0);  // file size in records
  EXPECT_EQ(mem().Read32(Field(0x21).ToLinear()), 3u);

  MakeFcb("DATA.TXT");
  Text(kText, "NEW.DAT");
  Call(0x2900, [](Regs& r) {
    r.ds = kScratch;
    r.si = kText;
    r.es = kScratch;
    r.di = kFcb + 0x10;
  });
  EXPECT_EQ(FcbCall(0x17), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "DATA.TXT"));
  EXPECT_EQ(HostText("NEW.DAT"), "abcdefghIJKL");

  MakeFcb("NEW.DAT");
  EXPECT_EQ(FcbCall(0x13), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "NEW.DAT"));
  EXPECT_EQ(FcbCall(0x13), 0xFF);
  EXPECT_EQ(FcbCall(0x0F), 0xFF);
  EXPECT_EQ(Call(0x5900).ax, 2);  // file not found
}

TEST_F(DosFcbTest, AShortLastRecordIsPaddedAndBlockWriteOfNothingSetsTheSize) {
  std::ofstream(folder / "SHORT.BIN") << "0123456789";
  MakeFcb("SHORT.BIN");
  ASSERT_EQ(FcbCall(0x0F), 0);
  mem().Write16(Field(0x0E), 8);
  PutDta(std::string(8, 'x'));
  mem().Write32(Field(0x21).ToLinear(), 1);
  EXPECT_EQ(FcbCall(0x21), 3);  // partial record
  EXPECT_EQ(DtaBytes(8), std::string("89\0\0\0\0\0\0", 8));

  mem().Write32(Field(0x21).ToLinear(), 3);
  EXPECT_EQ(FcbCall(0x28, MakeFar(kScratch, kFcb), 0), 0);
  EXPECT_EQ(std::filesystem::file_size(folder / "SHORT.BIN"), 24u);
}

TEST_F(DosFcbTest, ARecordThatWouldWrapTheDtaSegmentIsNotTransferred) {
  std::ofstream(folder / "WRAP.BIN") << std::string(256, 'w');
  MakeFcb("WRAP.BIN");
  ASSERT_EQ(FcbCall(0x0F), 0);
  Call(0x1A00, [](Regs& r) {
    r.ds = kScratch;
    r.dx = 0xFFC0;
  });
  EXPECT_EQ(FcbCall(0x14), 2);
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, 0xFFC0)), 0);
}

TEST_F(DosFcbTest, SearchFindsOrdinaryFilesAndAnExtendedFcbAlsoTheHiddenOnes) {
  CreateFile("ONE.TXT", "1");
  CreateFile("TWO.TXT", "2");
  CreateFile("SECRET.TXT", "s", 0x02);
  CreateFile("OTHER.DOC", "o");

  EXPECT_EQ(Search("*.TXT"), (std::set<std::string>{"ONE     TXT", "TWO     TXT"}));
  EXPECT_EQ(Search("*.TXT", 0x02),
            (std::set<std::string>{"ONE     TXT", "TWO     TXT", "SECRET  TXT"}));
  EXPECT_EQ(Search("NONE.*"), (std::set<std::string>{}));
  // The extended result starts with its own header and the attribute.
  Search("SECRET.TXT", 0x02);
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, kDta)), 0xFF);
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, kDta + 6)), 0x22);
  EXPECT_EQ(mem().Read8(MakeFar(kScratch, kDta + 7)), 3);
}

TEST_F(DosFcbTest, WildcardRenameKeepsEachNamesOwnPartsAndDeleteSparesReadOnlyFiles) {
  CreateFile("A.TXT", "a");
  CreateFile("B.TXT", "b");
  CreateFile("KEEP.TXT", "k", 0x01);
  MakeFcb("*.TXT");
  Text(kText, "*.BAK");
  Call(0x2900, [](Regs& r) {
    r.ds = kScratch;
    r.si = kText;
    r.es = kScratch;
    r.di = kFcb + 0x10;
  });
  EXPECT_EQ(FcbCall(0x17), 0);
  EXPECT_EQ(HostText("A.BAK"), "a");
  EXPECT_EQ(HostText("B.BAK"), "b");

  MakeFcb("*.BAK");
  EXPECT_EQ(FcbCall(0x13), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "A.BAK"));
  EXPECT_TRUE(std::filesystem::exists(folder / "KEEP.BAK"));
}

TEST_F(DosFcbTest, AnOpenedFcbKeepsItsDirectoryWhenTheCurrentOneChanges) {
  ASSERT_FALSE(CallPath(0x3900, "SUB").Carry());
  ASSERT_FALSE(CallPath(0x3B00, "SUB").Carry());
  MakeFcb("INSIDE.TXT");
  ASSERT_EQ(FcbCall(0x16), 0);
  ASSERT_FALSE(CallPath(0x3B00, "\\").Carry());
  PutDta(std::string(128, 'i'));
  EXPECT_EQ(FcbCall(0x15), 0);
  EXPECT_EQ(HostText("SUB/INSIDE.TXT"), std::string(128, 'i'));
  EXPECT_FALSE(std::filesystem::exists(folder / "INSIDE.TXT"));
}

TEST_F(DosFcbTest, ADeviceOpensThroughAnFcb) {
  MakeFcb("NUL");
  ASSERT_EQ(FcbCall(0x0F), 0);
  EXPECT_EQ(FcbCall(0x14), 1);  // NUL gives nothing
  EXPECT_EQ(FcbCall(0x15), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "NUL"));
}

struct ParseCase {
  const char* name;
  const char* text;
  uint8_t options;
  const char* before;  // the FCB's drive byte as a digit and its 11 name bytes
  uint8_t al;
  const char* after;
  uint16_t consumed;
};

class DosParseNameTest : public DosFixture, public ::testing::WithParamInterface<ParseCase> {};

// Function 29h as programs use it on their command tails (the cases follow
// the published description of its option bits).
TEST_P(DosParseNameTest, FillsTheFcbAndSkipsWhatItParsed) {
  Start();
  const ParseCase& c = GetParam();
  Memory& mem = machine->memory();
  mem.Write8(MakeFar(kScratch, kFcb), static_cast<uint8_t>(c.before[0] - '0'));
  for (uint16_t i = 0; i < 11; ++i) {
    mem.Write8(MakeFar(kScratch, kFcb + 1 + i), static_cast<uint8_t>(c.before[1 + i]));
  }
  Text(kText, c.text);
  Regs r = Call(static_cast<uint16_t>(0x2900 | c.options), [](Regs& x) {
    x.ds = kScratch;
    x.si = kText;
    x.es = kScratch;
    x.di = kFcb;
  });
  EXPECT_EQ(r.AL(), c.al);
  EXPECT_EQ(r.si - kText, c.consumed);
  std::string got(1, static_cast<char>('0' + mem.Read8(MakeFar(kScratch, kFcb))));
  for (uint16_t i = 0; i < 11; ++i) {
    got += static_cast<char>(mem.Read8(MakeFar(kScratch, kFcb + 1 + i)));
  }
  EXPECT_EQ(got, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosParseNameTest,
    ::testing::Values(
        ParseCase{"DriveNameAndExtension", "c:readme.txt", 0, "0OLD     OLD", 0, "3README  TXT",
                  12},
        ParseCase{"LowerCaseAndLongPartsAreCut", "longername.text", 0, "9OLD     OLD", 0,
                  "0LONGERNATEX", 15},
        ParseCase{"StarFillsWithQuestionMarks", "  *.c rest", 0, "0           ", 1, "0????????C  ",
                  5},
        ParseCase{"QuestionMarkIsAWildcard", "x?y", 0, "0           ", 1, "0X?Y        ", 3},
        ParseCase{"LeadingSeparatorSkipped", " ,file", 1, "0           ", 0, "0FILE       ", 6},
        ParseCase{"SeparatorStopsWithoutTheOption", ",file", 0, "0OLD     OLD", 0, "0           ",
                  0},
        ParseCase{"SwitchEndsTheName", "file/x", 0, "0           ", 0, "0FILE       ", 4},
        ParseCase{"MissingDriveKeptWhenAsked", "name", 2, "3           ", 0, "3NAME       ", 4},
        ParseCase{"NothingKeepsNameAndExtensionWhenAsked", "", 0x0C, "0OLD     DAT", 0,
                  "0OLD     DAT", 0},
        ParseCase{"ExtensionKeptWhenOnlyANameIsGiven", "new", 0x08, "0OLD     DAT", 0,
                  "0NEW     DAT", 3},
        ParseCase{"UnknownDriveIsFFh", "q:file", 0, "0           ", 0xFF, "AFILE       ", 6}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc::testing
