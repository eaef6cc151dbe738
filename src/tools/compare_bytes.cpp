#include "base/files.h"
#include "base/output.h"
#include "tools/compare.h"

namespace mirel::tools {

void compare_bytes(const std::string& from, const std::string& to, Channel& out) {
    std::string a = load_file(from);
    std::string b = load_file(to);
    if (a.size() != b.size()) {
        log_and_print("[%s] is %d bytes while [%s] is %d bytes\n", from.c_str(),
                      static_cast<int>(a.size()), to.c_str(), static_cast<int>(b.size()));
        return;
    }
    std::string text = format("\t// patches to turn [%s] into [%s]\n", from.c_str(), to.c_str());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        unsigned value = static_cast<unsigned char>(b[i]);
        text += format("\tWRITE_BYTE %d %u // 0x%x == '", static_cast<int>(i), value, value);
        // The byte itself, whatever it is: a line feed or a zero byte goes out as it stands.
        text += b[i];
        text += "'\n";
        // Two whole files that differ everywhere give many lines: write as we go.
        if (text.size() >= 65536) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    out.flush();
}

}  // namespace mirel::tools
