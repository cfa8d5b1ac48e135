// Our .x file reader: templates of the standard set and of the file, data
// blocks laid out by their templates in both spellings, children and
// references, and files it must refuse.
#include <charconv>
#include <cmath>
#include <filesystem>

#include "content3d/loaders/file_bytes.h"
#include "content3d/loaders/x_file_mszip.h"
#include "content3d/loaders/x_file_reader.h"
#include "loader_fixture.h"
#include "tests/content3d/loaders/x_fixtures.h"

using namespace x_fixtures;

namespace {

XGuid guid(const char* text) {
  XGuid g;
  EXPECT_TRUE(XGuid::parse(text, g));
  return g;
}

std::vector<uint32_t> words(const XDataBlock& block) {
  std::vector<uint32_t> out(block.bytes.size() / 4);
  std::memcpy(out.data(), block.bytes.data(), out.size() * 4);
  return out;
}

} // namespace

TEST(XFileReader, TextFileWithItsOwnTemplateChildrenAndReferences) {
  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse(kText));
  const auto& objects = reader.objects();
  ASSERT_EQ(objects.size(), 3u);

  const XFileObject& first = *objects[0];
  EXPECT_EQ(first.templateName(), "Tagged");
  EXPECT_EQ(first.type(), guid("11111111-2222-3333-4444-555555555555"));
  EXPECT_EQ(first.name(), "First");
  // DWORD 2, WORDs 7 and 9, the string's index.
  ASSERT_EQ(first.data().bytes.size(), 12u);
  EXPECT_EQ(words(first.data())[0], 2u);
  EXPECT_EQ(words(first.data())[1], 7u | 9u << 16);
  XDataCursor c(first.data());
  c.u32();
  c.u32();
  EXPECT_EQ(c.str(), "hello world");
  EXPECT_TRUE(c.ok());
  c.u32(); // past the end
  EXPECT_FALSE(c.ok());

  ASSERT_EQ(first.children().size(), 2u);
  const XFileChild& ref = first.children()[0];
  EXPECT_TRUE(ref.isReference());
  EXPECT_EQ(ref.object(), objects[1].get()); // a reference to an object further on
  EXPECT_FALSE(first.children()[1].isReference());
  EXPECT_EQ(first.children()[1].object()->name(), "Inner");

  const XFileObject& coords = *objects[2];
  EXPECT_EQ(coords.type(), guid("F6F23F40-7686-11CF-8F52-0040333594A3"));
  XDataCursor t(coords.data());
  EXPECT_EQ(t.u32(), 2u);
  EXPECT_EQ(t.f32(), 0.5f);
  EXPECT_EQ(t.f32(), 0.25f);
  EXPECT_EQ(t.f32(), 1.0f);
  EXPECT_EQ(t.f32(), -2.0f);
}

// Reals where integer members stand are truncated toward zero, and those
// beyond 64-bit integers held to their range: the low 32 bits are stored.
TEST(XFileReader, RealsInIntegerMembersAreTruncatedAndHeld) {
  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse(R"(xof 0303txt 0032
template Four { <11111111-2222-3333-4444-666666666666> DWORD a; SDWORD b; DWORD c; DWORD d; }
Four Values { 2.9; -2.9; 2.2e70; -2.2e70; }
)"));
  ASSERT_EQ(reader.objects().size(), 1u);
  const std::vector<uint32_t> want = {2, uint32_t(-2), 0xFFFFFFFFu, 0};
  EXPECT_EQ(words(reader.objects()[0]->data()), want);
}

TEST(XFileReader, BinaryFilesGiveTheBlocksTheTextSpellingGives) {
  const XBin bin = binaryScene();

  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse(bin.b.s));
  ASSERT_EQ(reader.objects().size(), 2u);
  const XFileObject& frame = *reader.objects()[0];
  EXPECT_EQ(frame.name(), "Box");
  ASSERT_EQ(frame.children().size(), 1u);
  const XFileObject& mesh = *frame.children()[0].object();
  EXPECT_EQ(mesh.templateName(), "Mesh");
  ASSERT_EQ(mesh.data().bytes.size(), 4u + 36 + 4 + 16);
  const std::vector<uint32_t> w = words(mesh.data());
  EXPECT_EQ(w[0], 3u);
  EXPECT_EQ(w[10], 1u);
  EXPECT_EQ(w[14], 2u);
  const XFileObject& list = *mesh.children()[0].object();
  EXPECT_EQ(list.children()[0].object(), reader.objects()[1].get());
  const XFileObject& texture = *reader.objects()[1]->children()[0].object();
  XDataCursor c(texture.data());
  EXPECT_EQ(c.str(), "wood.bmp");

  // Doubles in the file are floats in the block.
  XBin wide;
  wide.b.s.replace(12, 4, "0064");
  wide.name("Coords2d").open().token(7).b.u32(2);
  const double u = 0.5, v = 3;
  wide.b.raw(&u, 8).raw(&v, 8);
  wide.close();
  ASSERT_TRUE(reader.parse(wide.b.s));
  XDataCursor d(reader.objects()[0]->data());
  EXPECT_EQ(d.f32(), 0.5f);
  EXPECT_EQ(d.f32(), 3.0f);
}

// A compressed binary file ("bzip") gives the objects and blocks of its plain
// spelling; a body that would inflate beyond the limit is refused before any
// block is inflated.
TEST(XFileReader, CompressedBinaryFilesGiveTheirPlainObjects) {
  XBin bin;
  bin.name("Mesh").name("Tri").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2}).close();
  bin.name("Material").name("Red").open().floats({1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  bin.name("TextureFilename").open().string("wood.bmp").close().close();
  XFileReader plain, zipped;
  ASSERT_TRUE(plain.registerStandardTemplates() && zipped.registerStandardTemplates());
  ASSERT_TRUE(plain.parse(bin.b.s));
  const CompressedX zip = compressX(bin.b.s, {40});
  ASSERT_EQ(zip.image.compare(8, 4, "bzip"), 0);
  ASSERT_TRUE(zipped.parse(zip.image));
  ASSERT_EQ(zipped.objects().size(), plain.objects().size());
  for (size_t n = 0; n < plain.objects().size(); ++n) {
    EXPECT_EQ(zipped.objects()[n]->name(), plain.objects()[n]->name()) << n;
    EXPECT_EQ(zipped.objects()[n]->data().bytes, plain.objects()[n]->data().bytes) << n;
  }
  EXPECT_EQ(XDataCursor(zipped.objects()[1]->children()[0].object()->data()).str(), "wood.bmp");

  std::string body;
  EXPECT_TRUE(inflateXFileBody(std::string_view(zip.image).substr(16), body));
  EXPECT_EQ(body, bin.b.s.substr(16));
  EXPECT_FALSE(inflateXFileBody(std::string_view(zip.image).substr(16), body, body.size() - 1));
  EXPECT_TRUE(body.empty());
}

TEST(XFileReader, ObjectsOfUnknownTemplatesArePassedOver) {
  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse("xof 0302txt 0032\nSkinWeights { \"bone\"; 1; 0; 1.0; { nested } }\nHeader { 1; 0; 1; }\n"));
  ASSERT_EQ(reader.objects().size(), 1u);
  EXPECT_EQ(reader.objects()[0]->templateName(), "Header");
  EXPECT_EQ(reader.objects()[0]->data().bytes.size(), 8u);
}

TEST(XFileReader, TemplatesNestedInThemselvesEnd) {
  // Without values the nesting takes nothing; with them it runs into the limit.
  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse("xof 0302txt 0032\ntemplate Loop { <11111111-2222-3333-4444-555555555555> Loop a; Loop b; "
                           "array Loop c[1000000]; }\nLoop { }\n"));
  ASSERT_EQ(reader.objects().size(), 1u);
  EXPECT_TRUE(reader.objects()[0]->data().bytes.empty());
  std::string values;
  for (int i = 0; i < 100; ++i) values += "1; ";
  EXPECT_FALSE(reader.parse("xof 0302txt 0032\ntemplate Chain { <11111111-2222-3333-4444-555555555555> DWORD x; "
                            "Chain next; Chain other; }\nChain { " + values + "}\n"));
}

TEST(XFileReader, DamagedFilesAreRefused) {
  std::string deep = "xof 0302txt 0032\n";
  for (int i = 0; i < 300; ++i) deep += "Frame {";
  for (int i = 0; i < 300; ++i) deep += "}";

  XBin cutList;
  cutList.name("Mesh").open().ints({3}).b.u16(7).u32(9).f32(1);
  XBin longName;
  longName.b.u16(1).u32(0x7FFFFFFF).text("Mesh");
  XBin badToken;
  badToken.b.u16(99);

  const struct {
    const char* what;
    std::string image;
  } cases[] = {
      {"empty", ""},
      {"short header", "xof 0302"},
      {"not an .x file", "xyz 0302txt 0032 Header {1;0;1;}"},
      {"old version", "xof 0201txt 0032\nHeader { 1; 0; 1; }"},
      {"compressed text", "xof 0302tzip0032\x10\x20\x30"},
      {"compressed binary", "xof 0303bzip0032\x10\x20\x30"},
      {"odd float width", "xof 0302txt 0016\nHeader { 1; 0; 1; }"},
      {"unclosed object", "xof 0302txt 0032\nHeader { 1; 0; 1;"},
      {"too few values", "xof 0302txt 0032\nMesh { 1000000; 1;2;3;, }"},
      {"string where a number goes", "xof 0302txt 0032\nHeader { \"one\"; 0; 1; }"},
      {"unterminated string", "xof 0302txt 0032\nTextureFilename { \"a.bmp; }"},
      {"value after the members", "xof 0302txt 0032\nHeader { 1; 0; 1; 7; }"},
      {"bad GUID", "xof 0302txt 0032\ntemplate T { <1234> DWORD a; }"},
      {"member of an unknown type", "xof 0302txt 0032\ntemplate T { <11111111-2222-3333-4444-555555555555> Nope x; }\nT { 1; }"},
      {"size from an unknown member", "xof 0302txt 0032\ntemplate T { <11111111-2222-3333-4444-555555555555> array DWORD x[n]; }\nT { 1; }"},
      {"unclosed reference", "xof 0302txt 0032\nFrame { { Other }"},
      {"nesting too deep", deep},
      {"binary list cut off", cutList.b.s},
      {"binary name past the end", longName.b.s},
      {"unknown binary token", badToken.b.s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XFileReader reader;
    ASSERT_TRUE(reader.registerStandardTemplates());
    EXPECT_FALSE(reader.parse(c.image)) << c.what;
    EXPECT_TRUE(reader.objects().empty()) << c.what;
  }
  XFileReader reader;
  EXPECT_FALSE(reader.open("/nonexistent/model.x"));
}

// Numbers of the text spelling come out as the general parser reads them:
// the same kind and, to the bit, the same value, on the plain decimals the
// tokenizer reads itself and on everything it hands on.
TEST(XTokenizer, TextNumbersMatchTheGeneralParser) {
  std::vector<std::string> words = {
      "0", "-0", "007", "+5", "-12", "123456789012345678", "1234567890123456789", "99999999999999999999",
      "0.0", "-0.0", "0.1", "-0.000000", "1.304915", "0.333333333333333333", "9007199254740993.0",
      "1e22", "1e23", "1.5e-22", "1.5e-23", "2.5E+3", "-7e0", "1.", ".5", "1e", "1e+", "inf", "-nan", "1.2.3",
      "4503599627370497.5", "123456.789e-5", "0.1e-20"};
  // A sweep over decimals of every length up to nine digits and their places.
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int digits = 1 + int(seed >> 8) % 9;
    std::string d = std::to_string(seed % 1000000000u).substr(0, size_t(digits));
    const size_t point = (seed >> 4) % (d.size() + 1);
    d.insert(point, ".");
    if (d.front() == '.') d.insert(0, "0");
    if (d.back() == '.') d += "0";
    if (seed & 1) d.insert(0, "-");
    words.push_back(d);
  }
  for (const std::string& w : words) {
    SCOPED_TRACE(w);
    const std::string body = w + ";";
    XTokenizer tokens(body, false, false);
    const XToken t = tokens.next();
    std::string_view digits = w;
    if (digits.size() > 1 && digits[0] == '+') digits.remove_prefix(1);
    const char* first = digits.data();
    const char* last = first + digits.size();
    int64_t integer = 0;
    double real = 0;
    if (auto [p, ec] = std::from_chars(first, last, integer); ec == std::errc() && p == last) {
      ASSERT_EQ(int(t.kind), int(XToken::Integer));
      EXPECT_EQ(t.integer, integer);
    } else if (auto [q, ec2] = std::from_chars(first, last, real); ec2 == std::errc() && q == last) {
      ASSERT_EQ(int(t.kind), int(XToken::Float));
      if (std::isnan(real)) EXPECT_TRUE(std::isnan(t.real));
      else EXPECT_EQ(std::memcmp(&t.real, &real, sizeof real), 0) << t.real << " against " << real;
    } else {
      EXPECT_EQ(int(t.kind), int(XToken::Name));
    }
    EXPECT_EQ(t.text, w);
    EXPECT_TRUE(tokens.next().isPunct(';'));
  }
}

// However a binary file splits its values into lists (one list across
// members and objects, an array over several lists, integers where floats
// go, singles between lists), the blocks are those of the text spelling; a
// list that ends early refuses the file.
TEST(XFileReader, BinaryListsSplitAnywhereGiveTheTextBlocks) {
  const std::string text = "xof 0302txt 0032\n"
                           "Mesh { 3; 1.5;2;3;, 4;5;6;, 7;8;9;; 2; 3;0,1,2;, 2;1,2;; }\n"
                           "MeshTextureCoords { 2; 0.5;0.25;, 1;-2;; }\n";
  auto mesh = [](std::function<void(XBin&)> values) {
    XBin b;
    b.name("Mesh").open();
    values(b);
    b.close().name("MeshTextureCoords").open().ints({2}).floats({0.5f, 0.25f, 1, -2}).close();
    return b.b.s;
  };
  struct Case {
    const char* name;
    std::string file;
    bool parses;
  } cases[] = {
      {"one list each", mesh([](XBin& b) { b.ints({3}).floats({1.5f, 2, 3, 4, 5, 6, 7, 8, 9}).ints({2, 3, 0, 1, 2, 2, 1, 2}); }), true},
      {"vectors over lists",
       mesh([](XBin& b) { b.ints({3}).floats({1.5f, 2}).floats({3, 4, 5, 6, 7}).floats({8, 9}).ints({2, 3, 0}).ints({1, 2, 2, 1, 2}); }),
       true},
      {"singles", mesh([](XBin& b) {
         b.ints({3});
         for (float f : {1.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f}) b.floats({f});
         for (uint32_t i : {2u, 3u, 0u, 1u, 2u, 2u, 1u, 2u}) b.token(3).b.u32(i);
       }), true},
      {"integers for floats", mesh([](XBin& b) { b.ints({3}).floats({1.5f}).ints({2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 2, 2, 1, 2}); }),
       true},
      {"count and vectors in one list", mesh([](XBin& b) { b.floats({3, 1.5f, 2, 3, 4, 5, 6, 7, 8, 9, 2}).ints({3, 0, 1, 2, 2, 1, 2}); }),
       true},
      {"list ends early", mesh([](XBin& b) { b.ints({3}).floats({1.5f, 2, 3, 4, 5, 6, 7, 8}).close(); }), false},
  };
  XFileReader reader;
  ASSERT_TRUE(reader.registerStandardTemplates());
  ASSERT_TRUE(reader.parse(text));
  std::vector<std::vector<uint8_t>> want;
  for (const auto& o : reader.objects()) want.push_back(o->data().bytes);
  ASSERT_EQ(want.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(reader.parse(c.file), c.parses);
    if (!c.parses) continue;
    ASSERT_EQ(reader.objects().size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(reader.objects()[i]->data().bytes, want[i]) << "object " << i;
  }
  // A list cut off by the end of the file refuses it too.
  std::string cut = mesh([](XBin& b) { b.ints({3}).floats({1.5f, 2, 3, 4, 5, 6, 7, 8, 9}); });
  cut.resize(16 + 2 + 4 + 4 + 4 + 2 + 4 + 4 + 2 + 4 + 20);
  EXPECT_FALSE(reader.parse(cut));
}

namespace {

// A whole object tree as text: templates, names, block bytes and strings,
// children and what each reference resolves to.
void describe(const XFileObject& o, std::string& out) {
  out += o.templateName() + " '" + o.name() + "' [";
  for (uint8_t b : o.data().bytes) out += std::to_string(b) + ",";
  out += "] (";
  for (const std::string& s : o.data().strings) out += s + "|";
  out += ") {";
  for (const XFileChild& c : o.children()) {
    if (c.data) describe(*c.data, out);
    else out += "ref " + c.referenceName + " -> " + (c.target ? c.target->templateName() + " " + c.target->name() : "none");
    out += "; ";
  }
  out += "}\n";
}

// Whether the image parses, and its tree, with numbers read directly or
// every value through a token.
std::pair<bool, std::string> readBothWays(std::string_view image, bool direct) {
  XFileReader reader;
  EXPECT_TRUE(reader.registerStandardTemplates());
  reader.setDirectValues(direct);
  const bool ok = reader.parse(image);
  std::string tree;
  for (const auto& o : reader.objects()) describe(*o, tree);
  return {ok, tree};
}

} // namespace

// Numbers read straight from the text or a binary list give the tree the
// token-by-token path gives, to the bit, and refuse what it refuses: on the
// fixtures, on numbers at the edges of the direct reader (signs, comments
// against digits, long and wide numbers, reals in integer members, words that
// begin like numbers, counts the file cannot hold), and on the test models
// of Debian's package where installed.
TEST(XFileReader, DirectValuesGiveTheTreeOfTheTokenPath) {
  const std::string mix = "xof 0302txt 0032\ntemplate Mix { <11111111-2222-3333-4444-555555555555> DWORD n; "
                          "array FLOAT f[n]; WORD w; CHAR c; SDWORD s; DOUBLE d; DWORD r; array UCHAR k[2]; STRING t; }\n";
  auto mixed = [&](const std::string& values) { return mix + "Mix { " + values + " }\n"; };
  XBin wideList;
  wideList.b.s.replace(12, 4, "0064");
  wideList.name("Coords2d").open().token(7).b.u32(2);
  const double wide[] = {0.1, 3e300};
  wideList.b.raw(wide, 16);
  wideList.close();
  XBin singles; // values as single integer tokens and as lists of one
  singles.name("Mesh").open().token(3).b.u32(3);
  singles.floats({0, 0, 0}).floats({1, 0, 0, 0}).ints({1}).floats({0}).token(3).b.u32(1);
  singles.ints({3, 0, 1, 2}).close();
  struct Case {
    const char* name;
    std::string image;
    bool parses;
  } cases[] = {
      {"own template", kText, true},
      {"cube", kCube, true},
      {"quad", kQuad, true},
      {"binary scene", binaryScene().b.s, true},
      {"compressed cube", compressX(kCube, {100}).image, true},
      {"doubles in a binary list", wideList.b.s, true},
      {"binary singles", singles.b.s, true},
      {"numbers at the edges",
       mixed("6; +1.5, 1e5//c\n,2.5E-3 # n\n;-0.0;123456789012.5;0.1e-30;; 70000; -3; -7.9; 0.1; 3.99; 2 +3; \"s\";"), true},
      {"long digits", mixed("3; 1234567890.25, 0.0000000001, 9007199254740993.0; 1; 2; 3; 4; 5; 6, 7; \"\";"), true},
      {"exponents at their limits", mixed("3; 1e22, 1e23, 1.5e-23; 1; 2; 3; 1e300; 1e3; 6, 7; \"\";"), true},
      {"exponents past them", mixed("1; 1e999999; 1; 2; 3; 4; 5; 6, 7; \"\";"), false},
      {"comment against a number", mixed("2; 1.5#x\n 2//y\n; 1; 2; 3; 4; 5; 6 7; \"\";"), true},
      {"word beginning like a number", mixed("1; 1.5x; 1; 2; 3; 4; 5; 6, 7; \"\";"), false},
      {"point without digits", mixed("1; 1.; 1; 2; 3; 4; 5; 6, 7; \"\";"), true},
      {"bare sign", mixed("1; -; 1; 2; 3; 4; 5; 6, 7; \"\";"), false},
      {"name for a number", mixed("1; one; 1; 2; 3; 4; 5; 6, 7; \"\";"), false},
      {"more values than the file holds", mixed("99999; 1, 2;"), false},
      {"values cut by the end", "xof 0302txt 0032\nMesh { 3; 1;2;3;, 4;5;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto direct = readBothWays(c.image, true);
    const auto tokens = readBothWays(c.image, false);
    EXPECT_EQ(direct.first, c.parses);
    EXPECT_EQ(tokens.first, c.parses);
    EXPECT_EQ(direct.second, tokens.second);
  }

  const std::filesystem::path models = "/usr/share/assimp/models/X";
  if (!std::filesystem::is_directory(models)) GTEST_SKIP() << models << " is not installed";
  for (const auto& entry : std::filesystem::directory_iterator(models)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".x" && ext != ".X") continue;
    SCOPED_TRACE(entry.path().string());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFileBytes(entry.path().string(), bytes));
    const std::string_view image(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto direct = readBothWays(image, true);
    const auto tokens = readBothWays(image, false);
    EXPECT_TRUE(direct.first);
    EXPECT_TRUE(tokens.first);
    EXPECT_TRUE(direct.second == tokens.second) << "trees differ";
  }
}

// Readers share the standard set they start from; a reader that registered a
// template of the same name first keeps its own (the first definition
// stands, in the standard members that use it too), and the readers after it
// see the standard one.
TEST(XFileReader, TemplatesRegisteredBeforeTheStandardSetStandForIt) {
  const char* flatVector = "xof 0302txt 0032\ntemplate Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; }\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    XFileReader own;
    ASSERT_TRUE(own.registerTemplates(flatVector));
    ASSERT_TRUE(own.registerStandardTemplates());
    ASSERT_TRUE(own.parse("xof 0302txt 0032\nMesh { 2; 1;2;, 3;4;; 0;; }\n"));
    EXPECT_EQ(words(own.objects()[0]->data()), (std::vector<uint32_t>{2, 0x3F800000, 0x40000000, 0x40400000, 0x40800000, 0}));
    XFileReader standard;
    ASSERT_TRUE(standard.registerStandardTemplates());
    ASSERT_TRUE(standard.parse("xof 0302txt 0032\nMesh { 1; 1;2;3;; 0;; }\n"));
    EXPECT_EQ(words(standard.objects()[0]->data()), (std::vector<uint32_t>{1, 0x3F800000, 0x40000000, 0x40400000, 0}));
  }
}
