#include "kernel/files/VURL.h"

#include "kernel/files/URLTesting_test.h"
#include "kernel/files/VFilePath.h"
#include "kernel/files/VFolder.h"
#include "kernel/text/IntlTesting_test.h"
#include "kernel/values/VRefPtr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kova
{
namespace
{

std::u16string Absolute(const VURL& inURL, bool inEncoded)
{
    VString text;
    inURL.GetAbsoluteURL(text, inEncoded);
    return Text(text);
}

TEST(VURL, PartsOfAWholeURL)
{
    const VURL url(VString(u"http://user:secret@host:8080/a/b;p?q#f"), false);
    EXPECT_TRUE(url.IsValid());
    EXPECT_EQ(URLPartText(url, eURL_SCHEME), u"http");
    EXPECT_TRUE(url.IsScheme(VString(u"http")));
    EXPECT_FALSE(url.IsScheme(VString(u"HTTP")));
    EXPECT_EQ(URLPartText(url, eURL_NETWORK_LOCATION), u"user:secret@host:8080");
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a/b");
    EXPECT_EQ(URLPartText(url, eURL_PARAMETERS), u"p");
    EXPECT_EQ(URLPartText(url, eURL_QUERY), u"q");
    EXPECT_EQ(URLPartText(url, eURL_FRAGMENT), u"f");
    VString user, password, host, port;
    VURL::ParseNetLocation(VString(u"user:secret@host:8080"), &user, &password, &host, &port);
    EXPECT_EQ(Text(user), u"user");
    EXPECT_EQ(Text(password), u"secret");
    EXPECT_EQ(Text(host), u"host");
    EXPECT_EQ(Text(port), u"8080");
    EXPECT_EQ(url.GetPortNumber(), 8080);
    url.GetHostName(host, true);
    EXPECT_EQ(Text(host), u"host");
    VString text;
    url.GetResourceSpecifier(text, false);
    EXPECT_EQ(Text(text), u"a/b;p?q#f");
    url.GetRelativeURL(text, true);
    EXPECT_EQ(Text(text), u"http://user:secret@host:8080/a/b;p?q#f");
    EXPECT_EQ(Absolute(url, true), u"http://user:secret@host:8080/a/b?q;p#f");

    // The parts may come in any order.
    const VURL reordered(VString(u"s://h/p#f?q"), false);
    EXPECT_EQ(URLPartText(reordered, eURL_PATH), u"p");
    EXPECT_EQ(URLPartText(reordered, eURL_FRAGMENT), u"f");
    EXPECT_EQ(URLPartText(reordered, eURL_QUERY), u"q");
}

TEST(VURL, ValidityAndPorts)
{
    struct ValidityCase
    {
        const char16_t* fText;
        bool fValid;
        int32_t fPort;
    };
    const ValidityCase cases[] = {
        {u"http://host", false, 0},
        {u"http://host/", true, 0},
        {u"no scheme", false, 0},
        {u"a/b://c/", false, 0},
        {u"", true, 0},
        {u"http://host:99999/", true, -1},
        {u"http://host:65535/", true, 65535},
        {u"http://host:65536/", true, -1},
        {u"http://host:8 0/", true, -1},
        {u"http://[::1]:80/", true, 80},
    };
    for (const ValidityCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.fText, c.fText + std::u16string(c.fText).size()));
        const VURL url(VString(c.fText), false);
        EXPECT_EQ(url.IsValid(), c.fValid);
        EXPECT_EQ(url.GetPortNumber(), c.fPort);
    }
    const VURL ipv6(VString(u"http://[::1]:80/"), false);
    VString text;
    ipv6.GetHostName(text, true);
    EXPECT_EQ(Text(text), u"::1");
    EXPECT_EQ(URLPartText(ipv6, eURL_NETWORK_LOCATION, true), u"[::1]:80");
    // An unclosed bracket is a host, not a crash.
    VString host, port;
    VURL::ParseNetLocation(VString(u"[::1"), nullptr, nullptr, &host, &port);
    EXPECT_EQ(Text(host), u"::1");
    EXPECT_TRUE(port.IsEmpty());
}

TEST(VURL, EncodedTextIsDecodedAndKept)
{
    const VString given(u"http://host/a%20b?x=%C3%A9");
    const VURL url(given, true);
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a b");
    EXPECT_EQ(URLPartText(url, eURL_QUERY), u"x=\u00E9");
    EXPECT_EQ(URLPartText(url, eURL_PATH, true), u"a%20b");
    EXPECT_EQ(Absolute(url, true), Text(given));
    EXPECT_EQ(Absolute(url, false), u"http://host/a b?x=\u00E9");
    // Not URL-safe: not kept, rebuilt from the parts.
    const VURL unsafe(VString(u"http://host/a b"), true);
    EXPECT_EQ(Absolute(unsafe, true), u"http://host/a%20b");
    const VURL blank(VString(u"about:blank"), false);
    EXPECT_EQ(Absolute(blank, true), u"about:blank");
    // A relative reference stays one.
    const VURL relative(VString(u"dir/my file.dtd"), false);
    EXPECT_EQ(Absolute(relative, true), u"dir/my%20file.dtd");
}

TEST(VURL, PercentEncodingAndDecoding)
{
    struct CodingCase
    {
        const char16_t* fText;
        bool fFullSet;
        const char16_t* fEncoded;
    };
    const CodingCase encodings[] = {
        {u"a b", true, u"a%20b"},      {u"[x]", true, u"%5Bx%5D"},
        {u"[x]", false, u"[x]"},       {u"caf\u00E9:", true, u"caf%C3%A9:"},
        {u"\t%#", true, u"%09%25%23"},
    };
    for (const CodingCase& c : encodings)
    {
        VString text(c.fText);
        VURL::Encode(text, false, false, c.fFullSet, false);
        EXPECT_EQ(Text(text), c.fEncoded);
    }
    VString escape(u"\\u00e9 \\x");
    VURL::Encode(escape, false, false, true, true);
    EXPECT_EQ(Text(escape), u"\\u00e9%20%5Cx");

    struct DecodingCase
    {
        const char16_t* fText;
        const char16_t* fDecoded;
    };
    const DecodingCase decodings[] = {
        {u"%41%42", u"AB"},
        {u"100%", u"100%"},
        {u"%4", u"%4"},
        {u"%E9", u"\u00E9"},
        {u"%C3%A9", u"\u00E9"},
        {u"%zz", u"\u0000"},
        // A run cut inside a character keeps its bytes.
        {u"%41%C3", u"A\u00C3"},
    };
    for (const DecodingCase& c : decodings)
    {
        VString text(c.fText);
        VURL::Decode(text);
        const std::u16string expected(
            c.fDecoded, c.fDecoded == std::u16string_view(u"\u0000") ? 1 : std::u16string(c.fDecoded).size());
        EXPECT_EQ(Text(text), expected);
    }
}

TEST(VURL, PathConversions)
{
    struct ConversionCase
    {
        const char16_t* fFrom;
        EURLPathStyle fFromStyle;
        EURLPathStyle fToStyle;
        const char16_t* fTo;
    };
    const ConversionCase cases[] = {
        {u"a/b/c", eURL_POSIX_STYLE, eURL_HFS_STYLE, u"a:b:c"},
        {u"../x", eURL_POSIX_STYLE, eURL_HFS_STYLE, u":x"},
        {u"a/../b/", eURL_POSIX_STYLE, eURL_HFS_STYLE, u"a::b:"},
        {u"./a//b", eURL_POSIX_STYLE, eURL_HFS_STYLE, u"a:b"},
        {u"n:m/x", eURL_POSIX_STYLE, eURL_HFS_STYLE, u"n/m:x"},
        {u"a:b", eURL_HFS_STYLE, eURL_POSIX_STYLE, u"a/b"},
        {u":a", eURL_HFS_STYLE, eURL_POSIX_STYLE, u"a"},
        {u"::a", eURL_HFS_STYLE, eURL_POSIX_STYLE, u"../a"},
        {u"a::b:", eURL_HFS_STYLE, eURL_POSIX_STYLE, u"b/"},
        {u"n/m:x", eURL_HFS_STYLE, eURL_POSIX_STYLE, u"n:m/x"},
        {u"a/b", eURL_POSIX_STYLE, eURL_WIN_STYLE, u"a\\b"},
        {u"a\\b", eURL_WIN_STYLE, eURL_POSIX_STYLE, u"a/b"},
        {u"a:b", eURL_HFS_STYLE, eURL_WIN_STYLE, u"a:b"},
    };
    for (const ConversionCase& c : cases)
    {
        VString path(c.fFrom);
        VURL::Convert(path, c.fFromStyle, c.fToStyle, true);
        EXPECT_EQ(Text(path), c.fTo) << std::string(c.fFrom, c.fFrom + std::u16string(c.fFrom).size());
    }
}

// "." and ".." in the colon form are steps, as in a file path: no conversion keeps a ".." that
// would lead out of a folder the path seems to lie in; a full path that climbs above its volume
// converts to nothing, and a relative one keeps its climbs only at its start.
TEST(VURL, ColonStepsAreReadAsInAFilePath)
{
    struct StepCase
    {
        const char16_t* fColon;
        bool fRelative;
        const char16_t* fPosix;
    };
    const StepCase cases[] = {
        {u"Unknown:root:..:etc", false, u"/Unknown/etc"},
        {u"Unknown:root:.:a:", false, u"/Unknown/root/a/"},
        {u"Unknown:root::etc", false, u"/Unknown/etc"},
        {u"Unknown:root:a:..", false, u"/Unknown/root/"},
        {u"Unknown:..:etc", false, u"/etc/"}, // the volume "etc", as a file path reads it
        {u"Unknown:..:..:etc", false, u""},
        {u"..:etc", false, u""},
        {u"root:..:etc", true, u"etc"},
        {u"a:.:b:", true, u"a/b/"},
        {u"..:x", true, u"../x"},
        {u"a:..:..:x", true, u"../x"},
        {u":.:..:x", true, u"../x"},
    };
    for (const StepCase& c : cases)
    {
        VString path(c.fColon);
        VURL::Convert(path, eURL_HFS_STYLE, eURL_POSIX_STYLE, c.fRelative);
        EXPECT_EQ(Text(path), c.fPosix) << std::string(c.fColon, c.fColon + std::u16string(c.fColon).size());
    }

    const VURL url(VString(u"Unknown:root:..:etc"), eURL_HFS_STYLE, VString(u"file://"));
    EXPECT_TRUE(url.IsValid());
    EXPECT_EQ(Absolute(url, false), u"file:///Unknown/etc");
    // Above the top of the path: no URL at all.
    const VURL above(VString(u"Unknown:..:..:etc"), eURL_HFS_STYLE, VString(u"file://"));
    EXPECT_FALSE(above.IsValid());
    EXPECT_EQ(Absolute(above, false), u"");
}

TEST(VURL, FileURLs)
{
    VURL url(VString(u"/Users/x"), eURL_POSIX_STYLE, VString(u"file://"));
    EXPECT_EQ(Absolute(url, false), u"file:///Users/x");
    url.FromFilePath(VString(u"//server/share"), eURL_POSIX_STYLE, VString(u"file://"));
    EXPECT_EQ(Absolute(url, false), u"file:///server/share");

    char pattern[] = "/tmp/kova-url-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder(pattern);
    const VFilePath path(VString((folder + "/what?#.txt").c_str()), FPS_POSIX);
    ASSERT_TRUE(path.IsFile());
    url.FromFilePath(path);
    EXPECT_TRUE(url.IsValid());
    const std::u16string wide(folder.begin(), folder.end());
    EXPECT_EQ(Absolute(url, false), u"file://" + wide + u"/what?#.txt");
    // A name's "?" and "#" stay in the path: the encoded URL escapes them.
    EXPECT_EQ(Absolute(url, true), u"file://" + wide + u"/what%3F%23.txt");
    VFilePath back;
    EXPECT_TRUE(url.GetFilePath(back));
    EXPECT_EQ(Text(back.GetPath()), Text(path.GetPath()));
    VString name;
    url.GetLastPathComponent(name, false);
    EXPECT_EQ(Text(name), u"what?#.txt");

    const VURL upper(VString((u"FILE://" + wide + u"/x").c_str()), false);
    EXPECT_TRUE(upper.GetFilePath(back));
    const VURL http(VString(u"http://host/x"), false);
    EXPECT_FALSE(http.GetFilePath(back));
    EXPECT_FALSE(back.IsValid());
    // A file on another host is none of this system's.
    const VURL remote(VString(u"file://server/etc/passwd"), false);
    EXPECT_FALSE(remote.GetFilePath(back));
    const VURL local(VString((u"file://localhost" + wide + u"/x").c_str()), false);
    EXPECT_TRUE(local.GetFilePath(back));

    VRefPtr<VFolder> base(new VFolder(VFilePath(VString((folder + "/").c_str()), FPS_POSIX)));
    const VURL relative(*base, VString(u"sub/f.txt"), eURL_POSIX_STYLE);
    EXPECT_EQ(Absolute(relative, false), u"file://" + wide + u"/sub/f.txt");
    const VURL colon(*base, VString(u"sub:f.txt"), eURL_HFS_STYLE);
    EXPECT_EQ(Absolute(colon, false), u"file://" + wide + u"/sub/f.txt");
    rmdir(pattern);
}

TEST(VURL, EditingTheParts)
{
    VURL url(VString(u"http://host/a/b/"), false);
    VString text;
    url.GetLastPathComponent(text, false);
    EXPECT_EQ(Text(text), u"b");
    EXPECT_TRUE(url.ToSubFolder(VString(u"c")));
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a/b/c");
    EXPECT_FALSE(url.ToSubFolder(VString(u"d")));
    url.SetQuery(VString(u"x%3Dy"), true);
    EXPECT_EQ(Absolute(url, false), u"http://host/a/b/c?x=y");
    url.SetFragment(VString(u"top"), false);
    url.SetScheme(VString(u"https"));
    EXPECT_EQ(Absolute(url, false), u"https://host/a/b/c?x=y#top");
    EXPECT_TRUE(url.ToParent());
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a/b/");
    url._RemoveLastPathComponent();
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a/b/");
    std::unique_ptr<VURL> parent(url.RetainParent());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(URLPartText(*parent, eURL_PATH), u"a/");
    // One "/", at the end: the root.
    EXPECT_TRUE(parent->IsRoot());
    EXPECT_FALSE(parent->ToParent());
    EXPECT_EQ(std::unique_ptr<VURL>(parent->RetainParent()), nullptr);
    url.SetRelativePath(VString(u"x:y"), eURL_HFS_STYLE, false);
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"x/y");

    // An invalid URL is left as it is.
    VURL invalid(VString(u"no scheme"), false);
    invalid.SetQuery(VString(u"q"), false);
    EXPECT_EQ(Absolute(invalid, false), u"no scheme");

    // Copies are values.
    VURL copy(url);
    copy.SetScheme(VString(u"ftp"));
    EXPECT_EQ(URLPartText(url, eURL_SCHEME), u"https");
    const VURL& alias = copy;
    copy = alias;
    EXPECT_EQ(URLPartText(copy, eURL_SCHEME), u"ftp");
}

// A setter changes its own part only: the others keep their text, whatever delimiters their
// decoded text holds.
TEST(VURL, SettersKeepTheOtherPartsWhole)
{
    VURL url(VString(u"http://h/a%3Fb"), true);
    ASSERT_EQ(URLPartText(url, eURL_PATH), u"a?b");
    url.SetFragment(VString(u"f"), false);
    EXPECT_TRUE(url.IsValid());
    EXPECT_EQ(URLPartText(url, eURL_PATH), u"a?b");
    EXPECT_EQ(URLPartText(url, eURL_QUERY), u"");
    EXPECT_EQ(URLPartText(url, eURL_FRAGMENT), u"f");
    EXPECT_EQ(Absolute(url, true), u"http://h/a%3Fb#f");

    VURL busy(VString(u"http://u%40x:p@h%2F1/p%3B1;m%3Fx?q%3Bx%23y#f%3Fz"), true);
    ASSERT_EQ(URLPartText(busy, eURL_NETWORK_LOCATION), u"u@x:p@h/1");
    const std::u16string parts[] = {u"http", u"u@x:p@h/1", u"p;1", u"m?x", u"q;x#y", u"f?z"};
    for (int index = 0; index < eURL_PART_COUNT; ++index)
        ASSERT_EQ(URLPartText(busy, EURLParts(index)), parts[index]) << index;
    busy.SetQuery(VString(u"new?;#"), false);
    busy.SetParameters(VString(u"par%23am"), true);
    const std::u16string edited[] = {u"http", u"u@x:p@h/1", u"p;1", u"par#am", u"new?;#", u"f?z"};
    for (int index = 0; index < eURL_PART_COUNT; ++index)
        EXPECT_EQ(URLPartText(busy, EURLParts(index)), edited[index]) << index;
    // Found by fuzzing: an empty scheme and a location ending in ":" are parts too.
    VURL bare(VString(u"://use:///V/a"), false);
    ASSERT_TRUE(bare.IsValid());
    bare.SetFragment(VString(u"f"), false);
    EXPECT_EQ(URLPartText(bare, eURL_SCHEME), u"");
    EXPECT_EQ(URLPartText(bare, eURL_NETWORK_LOCATION), u"use:");
    EXPECT_EQ(URLPartText(bare, eURL_PATH), u"//V/a");
    // Found by fuzzing: a scheme decoded from "%3A" or "%25" keeps its text, and the URL its parts.
    for (const char* encodedScheme : {"%3A", "a%2Fb", "%2541"})
    {
        VString text(encodedScheme);
        text.AppendCString("://h/p/q");
        VURL odd(text, true);
        ASSERT_TRUE(odd.IsValid()) << encodedScheme;
        const std::u16string scheme = URLPartText(odd, eURL_SCHEME);
        odd.SetFragment(VString(u"f"), false);
        EXPECT_TRUE(odd.IsValid()) << encodedScheme;
        EXPECT_EQ(URLPartText(odd, eURL_SCHEME), scheme) << encodedScheme;
        EXPECT_EQ(URLPartText(odd, eURL_NETWORK_LOCATION), u"h");
        EXPECT_EQ(URLPartText(odd, eURL_PATH), u"p/q");
        EXPECT_EQ(URLPartText(odd, eURL_FRAGMENT), u"f");
    }

    busy.SetNetWorkLocation(VString(u"h:8080"), false);
    EXPECT_EQ(busy.GetPortNumber(), 8080);
    EXPECT_EQ(URLPartText(busy, eURL_PATH), u"p;1");
    EXPECT_EQ(URLPartText(busy, eURL_FRAGMENT), u"f?z");
}

// Each setter leaves every other part as it stood, even a text that encoding would change: a lone
// surrogate, written as U+FFFD.
TEST(VURL, EachSetterChangesItsOwnPartOnly)
{
    const std::u16string lone = u"\xD9A6";
    const std::u16string decomposed = u"e\u0301";
    const std::u16string text = u"h" + lone + u"://us" + lone + u"er:pa" + decomposed + u"@ho" + decomposed +
                                u"st:80/pa" + lone + u"th/" + decomposed + u";pa" + lone + u"?qu" +
                                decomposed + u"#fr" + lone;
    const VURL base(VString(text.c_str()), false);
    ASSERT_TRUE(base.IsValid());
    ASSERT_EQ(URLPartText(base, eURL_PATH), u"pa" + lone + u"th/" + decomposed);
    ASSERT_EQ(URLPartText(base, eURL_FRAGMENT), u"fr" + lone);

    const struct
    {
        const char* fName;
        EURLParts fPart;
        std::function<void(VURL&)> fSet;
        std::u16string fExpected;
    } cases[] = {
        {"scheme", eURL_SCHEME, [&](VURL& ioURL) { ioURL.SetScheme(VString((u"ftp" + lone).c_str())); },
         u"ftp" + lone},
        {"location", eURL_NETWORK_LOCATION,
         [&](VURL& ioURL)
         { ioURL.SetNetWorkLocation(VString((u"h" + decomposed + u":8080").c_str()), false); },
         u"h" + decomposed + u":8080"},
        {"encoded location", eURL_NETWORK_LOCATION,
         [](VURL& ioURL) { ioURL.SetNetWorkLocation(VString(u"u%40x@h%2F1"), true); }, u"u@x@h/1"},
        {"path", eURL_PATH,
         [&](VURL& ioURL)
         { ioURL.SetRelativePath(VString((u"a?/" + lone).c_str()), eURL_POSIX_STYLE, false); },
         u"a?/" + lone},
        {"colon path", eURL_PATH,
         [](VURL& ioURL) { ioURL.SetRelativePath(VString(u"x:y"), eURL_HFS_STYLE, false); }, u"x/y"},
        {"parent", eURL_PATH, [](VURL& ioURL) { ioURL.ToParent(); }, u"pa" + lone + u"th/"},
        {"last component", eURL_PATH, [](VURL& ioURL) { ioURL._RemoveLastPathComponent(); },
         u"pa" + lone + u"th/"},
        {"parameters", eURL_PARAMETERS,
         [&](VURL& ioURL) { ioURL.SetParameters(VString((u"m#x" + decomposed).c_str()), false); },
         u"m#x" + decomposed},
        {"query", eURL_QUERY, [](VURL& ioURL) { ioURL.SetQuery(VString(u"q%3Bx%23y"), true); }, u"q;x#y"},
        {"fragment", eURL_FRAGMENT,
         [&](VURL& ioURL) { ioURL.SetFragment(VString((u"f?;" + lone).c_str()), false); }, u"f?;" + lone},
        {"no fragment", eURL_FRAGMENT, [](VURL& ioURL) { ioURL.SetFragment(VString(), false); }, u""},
    };
    for (const auto& test : cases)
    {
        VURL url(base);
        test.fSet(url);
        EXPECT_TRUE(url.IsValid()) << test.fName;
        for (int index = 0; index < eURL_PART_COUNT; ++index)
        {
            const EURLParts part = EURLParts(index);
            EXPECT_EQ(URLPartText(url, part), part == test.fPart ? test.fExpected : URLPartText(base, part))
                << test.fName << ", part " << index;
        }
    }

    // Found by fuzzing: the path of ":///" and the bytes of a lone surrogate.
    const char bytes[] = ":///\xED\xA6\xA6";
    VURL fuzzed(VString(bytes, sizeof(bytes) - 1, VTC_UTF_8), false);
    ASSERT_TRUE(fuzzed.IsValid());
    const std::u16string path = URLPartText(fuzzed, eURL_PATH);
    fuzzed.SetFragment(VString(u"f"), false);
    EXPECT_EQ(URLPartText(fuzzed, eURL_PATH), path);
}

TEST(VURL, TextRelativeToABase)
{
    VURL url;
    url.FromString(VString(u"doc.xml"), VString(u"http://host/dir"), false);
    EXPECT_EQ(Absolute(url, false), u"http://host/dir/doc.xml");
    url.FromString(VString(u"/doc.xml"), VString(u"http://host"), false);
    EXPECT_EQ(Absolute(url, false), u"http://host/doc.xml");
    url.FromString(VString(u"s://h/x"), VString(u"http://host"), false);
    EXPECT_EQ(Absolute(url, false), u"s://h/x");
}

} // namespace
} // namespace kova
