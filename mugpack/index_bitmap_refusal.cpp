/*
 * Builds the console messages for refused bitmaps. index_bitmap_refusal_message picks its text by
 * the check's verdict. For a wrong form it uses form_text to spell out each way the bitmap differs
 * from the face's form, and a taken verdict yields an empty string. png_repaint_message and
 * other_packer_line return fixed texts, formatted for the console.
 */
#include "index_bitmap_refusal.h"

#include "face_archive.h"
#include "program_text.h"
#include "text_format.h"

#include <vector>

namespace {

constexpr std::uint32_t face_bits_per_pixel = 8;

// The form in words, each way it differs from the face's joined by "・":
// 192×240・24bit, RLE8, 上から下への並び.
std::string form_text(const bitmap_stored_form& form) {
    std::vector<std::string> parts;
    if (form.size.width != static_cast<std::int64_t>(face_width) ||
        form.size.height != static_cast<std::int64_t>(face_height)) {
        parts.push_back(format_text(PROGRAM_TEXT("%lld×%lld"),
                                    static_cast<long long>(form.size.width),
                                    static_cast<long long>(form.size.height)));
    }
    if (form.bits_per_pixel != face_bits_per_pixel) {
        parts.push_back(format_text("%ubit", static_cast<unsigned>(form.bits_per_pixel)));
    }
    switch (form.compression) {
    case bitmap_compression::none:
        break;
    case bitmap_compression::run_length_8:
        parts.push_back("RLE8");
        break;
    case bitmap_compression::run_length_4:
        parts.push_back("RLE4");
        break;
    // Both bit-field kinds share one word, since either way the bytes are not plain indices.
    case bitmap_compression::bit_fields:
    case bitmap_compression::alpha_bit_fields:
        parts.push_back(console_form(PROGRAM_TEXT("ビットフィールド")));
        break;
    case bitmap_compression::jpeg:
        parts.push_back("JPEG");
        break;
    case bitmap_compression::png:
        parts.push_back("PNG");
        break;
    // Any other compression value is shown by its number.
    default:
        parts.push_back(
            format_text(PROGRAM_TEXT("圧縮形式%lu"), static_cast<unsigned long>(form.compression)));
        break;
    }
    if (form.top_down) {
        parts.push_back(console_form(PROGRAM_TEXT("上から下への並び")));
    }
    std::string text;
    for (const std::string& part : parts) {
        // The separator goes only between parts, never before the first.
        text += (text.empty() ? "" : console_form(PROGRAM_TEXT("・"))) + part;
    }
    return text;
}

} // namespace

std::string index_bitmap_refusal_message(const std::string& path, const index_bitmap_check& check,
                                         const std::string& palette_path) {
    switch (check.verdict) {
    case index_bitmap_verdict::png:
        return format_text(PROGRAM_TEXT("\nError:BMPファイル %s 中身がPNGの画像です\n"),
                           path.c_str());
    case index_bitmap_verdict::other_form:
        return format_text(PROGRAM_TEXT("\nError:BMPファイル %s %sのBMPです"
                                        "(96×120・8bit・無圧縮のBMPのみ)\n"),
                           path.c_str(), form_text(check.form).c_str());
    case index_bitmap_verdict::other_palette:
        // palette_index comes from a loop capped at 256 entries, so it fits in an int.
        return format_text(PROGRAM_TEXT("\nError:BMPファイル %s BMPパレットの色番号%dの色が "
                                        "%s と違います(パレットの並びが変わっています)\n"),
                           path.c_str(), static_cast<int>(check.palette_index),
                           palette_path.c_str());
    // A taken bitmap is not refused; it falls through to the empty string.
    case index_bitmap_verdict::taken:
        break;
    }
    return "";
}

std::string png_repaint_message(const std::string& png_path, const std::string& bitmap_name) {
    return format_text(PROGRAM_TEXT("\nError:PNGファイル %s %sを描き直した画像ですが、"
                                    "mugpackはPNGを読めません\n"),
                       png_path.c_str(), bitmap_name.c_str());
}

std::string other_packer_line() {
    return console_form(
        PROGRAM_TEXT("\nこれらの画像はmugpack24なら色から顔グラに戻して結合できます\n"));
}
