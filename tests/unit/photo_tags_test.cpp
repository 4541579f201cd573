// The photo's metadata for the information panel: EXIF fields, profile names, and the files that
// carry them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codecs/exif_reader.h"
#include "platform/imaging.h"
#include "support/photo_exif.h"
#include "support/temp_folder.h"

namespace {

using platform::PhotoTags;

// Wraps the string's bytes as unsigned bytes and reads them into a default PhotoTags, so any field
// the reader leaves alone stays empty or zero and compares equal to a default-built expectation.
PhotoTags tags_of(const std::string& block) {
    PhotoTags tags;
    platform::codecs::read_photo_exif(
        {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()}, &tags);
    return tags;
}

// The well-formed baseline; the damaged cases below patch bytes of its encoded block. Its
// date_time and date_taken differ, so a test can tell which of the two the reader reports.
PhotoExif camera() {
    PhotoExif exif;
    exif.make = "Canon";
    exif.model = "Canon EOS R5";
    exif.date_time = "2024:06:02 09:00:00";
    exif.date_taken = "2024:05:01 14:03:22";
    exif.lens = "RF24-105mm F4 L IS USM";
    // Rationals as numerator and denominator: 1/250 s, 28/10 for f/2.8 and 50/1 mm. camera_tags
    // expects them unreduced, so the reader keeps both halves as stored.
    exif.exposure[0] = 1, exif.exposure[1] = 250;
    exif.f_number[0] = 28, exif.f_number[1] = 10;
    exif.focal_length[0] = 50, exif.focal_length[1] = 1;
    exif.iso = 200;
    // A colour space of 1 is expected back as the name sRGB in camera_tags; 2 gives Adobe RGB in a
    // case below.
    exif.colour_space = 1;
    return exif;
}

// What read_photo_exif must produce from camera(): date_taken comes from date_taken, not the later
// date_time, and the numeric colour space becomes a profile name.
PhotoTags camera_tags() {
    PhotoTags tags;
    tags.camera_make = "Canon";
    tags.camera_model = "Canon EOS R5";
    tags.date_taken = "2024:05:01 14:03:22";
    tags.lens = "RF24-105mm F4 L IS USM";
    tags.exposure_time = {1, 250};
    tags.f_number = {28, 10};
    tags.focal_length = {50, 1};
    tags.iso = 200;
    tags.colour_profile = "sRGB";
    return tags;
}

TEST(PhotoExif, FieldsOfTheTwoDirectories) {
    struct Case {
        const char* name;
        PhotoExif exif;
        PhotoTags expected;
    };
    std::vector<Case> cases;
    cases.push_back({"a camera's full set", camera(), camera_tags()});
    {
        // "Canon" with its NUL is 6 bytes, so in the full set the make is stored by offset; this
        // make takes the other path, inline in the entry's value field.
        PhotoExif exif;
        exif.make = "Ab";  // with its NUL, fits the entry's own 4 bytes
        exif.date_time = "2020:01:02 03:04:05";
        PhotoTags tags;
        tags.camera_make = "Ab";
        tags.date_taken = "2020:01:02 03:04:05";  // DateTime stands in for DateTimeOriginal
        cases.push_back({"short text inside the entry, DateTime only", exif, tags});
    }
    {
        PhotoExif exif;
        exif.model = "X100V   ";
        // The length 10 also takes in the literal's own closing NUL: four letters, two control
        // bytes, three letters and that NUL, of which only the seven letters survive.
        exif.lens = std::string("Fuji\x01\x1Fnon", 10);
        exif.colour_space = 2;
        PhotoTags tags;
        tags.camera_model = "X100V";
        tags.lens = "Fujinon";
        tags.colour_profile = "Adobe RGB";
        cases.push_back({"padding and control bytes dropped, Adobe RGB", exif, tags});
    }
    {
        PhotoExif exif;
        // 0xFFFF is EXIF's uncalibrated colour space, which names nothing, so the expected name
        // can only come from the embedded profile.
        exif.colour_space = 0xFFFF;
        exif.icc = icc_with_description("Display P3", false);
        PhotoTags tags;
        tags.colour_profile = "Display P3";
        cases.push_back({"a TIFF's own profile outranks the colour space", exif, tags});
    }
    {
        PhotoExif exif;
        exif.model = std::string(300, 'M');
        PhotoTags tags;
        // 300 bytes in, 128 out: the reader keeps a fixed-length prefix of an over-long text.
        tags.camera_model = std::string(128, 'M');
        cases.push_back({"a very long text is cut", exif, tags});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tags_of(photo_exif_block(c.exif)), c.expected);
    }
}

// Damaged blocks: whatever is out of range reads as absent, the rest still reads.
TEST(PhotoExif, DamagedFieldsReadAsAbsent) {
    // The well-formed block that each damaged case copies and patches, so only the patched field
    // should change from camera_tags.
    const std::string good = photo_exif_block(camera());
    // Byte position of a text inside the block, used to cut the block just before that value.
    const auto at = [&](std::string_view text) { return good.find(text); };
    struct Case {
        const char* name;
        std::string block;
        PhotoTags expected;
    };
    std::vector<Case> cases;
    {
        // The model's offset (in its entry, after tag, type and count) points past the end.
        std::string block = good;
        // A TIFF entry is 12 bytes: 2-byte tag, 2-byte type, 4-byte count, then the 4-byte value
        // or offset. The search matches the entry by its tag and type, so replacing 4 bytes at
        // entry + 8 overwrites exactly the offset.
        const std::size_t entry = block.find(std::string("\x10\x01\x02\x00", 4));
        block.replace(entry + 8, 4, std::string("\xF0\xFF\xFF\x7F", 4));
        PhotoTags expected = camera_tags();
        expected.camera_model.clear();
        cases.push_back({"text offset out of range", block, expected});
    }
    {
        // The Exif IFD pointer aims past the end: only IFD0 remains.
        std::string block = good;
        // Same layout: entry + 8 holds the pointer that leads to the Exif IFD.
        const std::size_t entry = block.find(std::string("\x69\x87\x04\x00", 4));
        block.replace(entry + 8, 4, std::string("\x00\x00\x01\x00", 4));
        PhotoTags expected;
        expected.camera_make = "Canon";
        expected.camera_model = "Canon EOS R5";
        // With the Exif IFD unreachable, DateTimeOriginal goes with it and the IFD0 DateTime
        // stands in, as in the short case above; lens, exposure, aperture, focal length, ISO and
        // colour space are all expected absent.
        expected.date_taken = "2024:06:02 09:00:00";
        cases.push_back({"Exif IFD out of range", block, expected});
    }
    {
        // Cut before the lens's text, the last value: the fields before the cut stay.
        const std::string block = good.substr(0, at("RF24"));
        const PhotoTags tags = tags_of(block);
        EXPECT_EQ(tags.camera_make, "Canon");
        EXPECT_TRUE(tags.lens.empty());
    }
    {
        // Make written as a SHORT: not a text.
        std::string block = good;
        const std::size_t entry = block.find(std::string("\x0F\x01\x02\x00", 4));
        // Offset 2 is the low byte of the entry's type field. The reader must check that type
        // before reading the make as text, and drop only that field.
        block[entry + 2] = 3;
        PhotoTags expected = camera_tags();
        expected.camera_make.clear();
        cases.push_back({"text of the wrong type", block, expected});
    }
    // Bytes with no TIFF header and an empty span both give an all-default PhotoTags rather than a
    // failure.
    cases.push_back({"not a TIFF", "JUNKJUNKJUNK", {}});
    cases.push_back({"empty", "", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tags_of(c.block), c.expected);
    }
}

TEST(IccProfileName, DescriptionOfVersion2And4Profiles) {
    const auto name = [](const std::string& icc) {
        return platform::codecs::icc_profile_name(
            {reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()});
    };
    // The boolean makes the helper write the description in two forms, which the test names for
    // profile versions 2 and 4; both must give back the same plain text.
    EXPECT_EQ(name(icc_with_description("sRGB IEC61966-2.1", false)), "sRGB IEC61966-2.1");
    // The byte 0xE9 in the description comes back as a two-byte UTF-8 sequence, so the reader
    // converts the text rather than copying its bytes.
    EXPECT_EQ(name(icc_with_description("Display P3 \xE9", true)), "Display P3 \xC3\xA9");
    const std::string whole = icc_with_description("Adobe RGB (1998)", true);
    // Dropping the last 4 bytes leaves a tag whose declared length runs past the end: the name is
    // empty, not a partial string.
    EXPECT_EQ(name(whole.substr(0, whole.size() - 4)), "") << "a cut tag";
    // At 140 bytes the profile stops inside its tag table, which must also give an empty name.
    EXPECT_EQ(name(whole.substr(0, 140)), "") << "a cut tag table";
    EXPECT_EQ(name(""), "");
}

// Each container's metadata, read from its head without decoding.
TEST(ReadPhotoTags, FromEachKindOfFile) {
    TempFolder temp;
    const std::string exif = photo_exif_block(camera());
    // When a file has both, the embedded profile's name replaces the sRGB taken from the EXIF
    // colour space.
    PhotoTags with_profile = camera_tags();
    with_profile.colour_profile = "Camera RGB";
    // A file with a profile but no EXIF still reports the profile name and nothing else.
    PhotoTags without_exif;
    without_exif.colour_profile = "Camera RGB";
    struct Case {
        const char* name;
        std::string bytes;
        PhotoTags expected;
    };
    // Every container carries the same EXIF block, so each well-formed case expects the same
    // camera fields; for the .tif the EXIF block itself is the whole file, since it is already a
    // TIFF.
    const Case cases[] = {
        {"a.jpg", jpeg_with_metadata(exif), camera_tags()},
        {"profile.jpg", jpeg_with_metadata(exif, icc_with_description("Camera RGB", false)),
         with_profile},
        {"b.png", png_with_metadata(exif), camera_tags()},
        {"named.png", png_with_metadata(exif, "Camera RGB"), with_profile},
        {"c.webp", webp_with_metadata(exif), camera_tags()},
        {"prefixed.webp", webp_with_metadata(exif, true), camera_tags()},
        {"d.tif", exif, camera_tags()},
        {"no-exif.png", png_with_metadata("", "Camera RGB"), without_exif},
        {"text.jpg", "not a picture at all", {}},
        {"empty.jpg", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is written to its own file in the temporary folder, and the path that write
        // returns is read back.
        EXPECT_EQ(platform::read_photo_tags(temp.write(c.name, c.bytes)), c.expected);
    }
    // A path that does not exist and a path naming a folder both give default tags rather than an
    // error.
    EXPECT_EQ(platform::read_photo_tags(temp.file("missing.jpg")), PhotoTags{});
    EXPECT_EQ(platform::read_photo_tags(temp.path), PhotoTags{}) << "a folder";
}

}  // namespace
