#include "index_page.h"

#include "caption_table.h"
#include "dialogue.h"
#include "file_io.h"
#include "staged_file.h"
#include "staging_failure.h"
#include "text_format.h"

#include <cstdio>
#include <new>

namespace {

const char page_head[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n"
                         "<html lang=\"ja\">\n<head>\n"
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                         "charset=shift_jis\">\n"
                         "<meta http-equiv=\"Content-Style-Type\" content=\"text/css\">\n";
const char page_style[] = "<style type=\"text/css\">\n<!--\n"
                          "td {text-align:center; padding:0px 0px 5px 0px;}\n"
                          "-->\n</style></head>\n<body>\n"
                          "<table border=1>\n<tr>";
const char row_break[] = "</tr>\n<tr>";
const char page_end[] = "</tr></table>\n</body>\n</html>\n";
constexpr int faces_per_row = 10;

// A page that lost bytes on the way is no page: it is reported and removed
// after the key press rather than left looking complete.
struct page_file {
    staged_file staged;
    std::string failure_message;
};

[[noreturn]] void fail_page(page_file& page) {
    fail(2, page.failure_message, page.staged);
}

// The page is written to disk the same on every platform: each line end is
// CR LF.
void write_page_text(page_file& page, const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + 16);
    for (const char c : text) {
        if (c == '\n') {
            bytes.push_back('\r');
        }
        bytes.push_back(c);
    }
    if (!write_bytes(page.staged.file, bytes.data(), bytes.size())) {
        fail_page(page);
    }
}

std::string title_line(std::int32_t face_count, page_variant variant) {
    if (variant == page_variant::captioned) {
        return format_text("<title>三国志７ 顔グラ一覧(%d)</title>\n", face_count);
    }
    return format_text("<title>三国志6 顔グラ一覧(%d)</title>\n", face_count);
}

// Faces beyond the caption table have an empty caption.
const char* caption_of(std::int32_t face_number) {
    return face_number < caption_count ? caption_table[face_number] : "";
}

std::string face_cell_text(std::int32_t n, page_variant variant) {
    if (variant == page_variant::captioned) {
        return format_text("<td><img src=\"kao%03d.bmp\" width=\"96\" height=\"120\" "
                           "alt=\"顔グラNo.%d\"><br>顔No.%d<br>%s</td>",
                           n, n, n, caption_of(n));
    }
    return format_text("<td><img src=\"kao%03d.bmp\" width=\"96\" height=\"120\" "
                       "alt=\"顔グラNo.%d\"><br>顔No.%d</td>",
                       n, n, n);
}

void write_page(page_file& page, std::int32_t face_count, page_variant variant) {
    write_page_text(page, page_head);
    write_page_text(page, title_line(face_count, variant));
    write_page_text(page, page_style);
    for (std::int32_t n = 0; n < face_count; ++n) {
        write_page_text(page, face_cell_text(n, variant));
        if ((n + 1) % faces_per_row == 0) {
            write_page_text(page, row_break);
        }
    }
    write_page_text(page, page_end);
    // The close writes the page's last bytes; the page takes its name only
    // when whole.
    const staging_problem problem = commit_staged_file(page.staged);
    if (problem != staging_problem::none) {
        fail_staging(problem, page.staged, {2, page.failure_message});
    }
}

} // namespace

std::string index_page_path(const std::string& folder_path, page_variant variant) {
    const char* name = variant == page_variant::captioned ? "kao_bmp.html" : "kao_s6bmp.html";
    return format_text("%s\\%s", folder_path.c_str(), name);
}

std::string write_index_page(const std::string& folder_path, std::int32_t face_count,
                             page_variant variant) {
    const std::string path = index_page_path(folder_path, variant);
    page_file page;
    page.failure_message =
        format_text(PROGRAM_TEXT("Error:顔グラ一覧HTML %s を作成できません\n"), path.c_str());
    const staging_problem problem = begin_staged_file(page.staged, path);
    if (problem != staging_problem::none) {
        fail_staging(problem, page.staged, {2, page.failure_message});
    }
    // Memory that runs out while the page is unfinished ends the run with the
    // page deleted.
    try {
        write_page(page, face_count, variant);
    } catch (const std::bad_alloc&) {
        fail_out_of_memory(page.staged);
    }
    return path;
}
