// xcdump - loads XML contributor files with the compare engine's loader and
// prints every node (class, contributor, kind, properties), the node count
// per file, and with -out writes the first file back through the merge
// output writer.
//
//   xcdump [-noids] [-noprop] [-hidews] [-enc utf8|utf16|iso|ascii] [-crlf]
//          [-out FILE] [-quiet] FILE...
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlfile.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: xcdump [-noids] [-noprop] [-hidews] [-enc utf8|utf16|iso|ascii] [-crlf]\n"
                 "              [-out FILE] [-quiet] FILE...\n");
    return 2;
}

void print(const XmlTreeNode &n, int depth) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += xmlc_node_class_name(n.cls);
    line += " {" + std::to_string(n.contributor) + "} " + n.kind->text;
    for (const auto &kv : n.values) line += " " + kv.first->text + "=\"" + kv.second->text + "\"";
    std::printf("%s\n", line.c_str());
    for (const auto &c : n.children) print(*c, depth + 1);
}

}  // namespace

int main(int argc, char **argv) {
    XmlLoadOptions opt;
    std::string out;
    bool quiet = false;
    std::vector<std::string> files;
    CUniString::settings().output_encoding = XMLC_ENC_UTF8;
    CUniString::settings().line_ending = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-noids") {
            opt.id_matching = false;
        } else if (a == "-noprop") {
            opt.id_propagation = false;
        } else if (a == "-hidews") {
            opt.drop_blank_text = true;
        } else if (a == "-crlf") {
            CUniString::settings().line_ending = 0;
        } else if (a == "-quiet") {
            quiet = true;
        } else if (a == "-out" && i + 1 < argc) {
            out = argv[++i];
        } else if (a == "-enc" && i + 1 < argc) {
            const std::string e = argv[++i];
            int kind = e == "utf8" ? XMLC_ENC_UTF8 : e == "utf16" ? XMLC_ENC_UTF16
                     : e == "iso" ? XMLC_ENC_ISO_8859_1 : e == "ascii" ? XMLC_ENC_US_ASCII : -1;
            if (kind < 0) return usage();
            CUniString::settings().output_encoding = kind;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.empty() || files.size() > 7) return usage();

    std::vector<XmlContributorFile> records(files.size());
    std::vector<std::unique_ptr<CNewXmlContributor>> loaded;
    try {
        for (size_t i = 0; i < files.size(); ++i) {
            records[i].id = static_cast<int>(i) + 1;
            records[i].path = files[i];
            auto b = std::make_unique<CNewXmlContributor>(records[i], opt);
            if (!b->parse()) return 1;
            if (!quiet) {
                std::printf("contributor %d: %s (%d nodes, encoding %d, line ending %d)\n", records[i].id,
                            files[i].c_str(), b->node_count, records[i].encoding, records[i].line_ending_format);
                print(*b->root, 1);
            }
            loaded.push_back(std::move(b));
        }
        if (!out.empty()) {
            CXmlFile f;
            if (!f.open(out)) return 1;
            xmlc_write_tree(f, *loaded[0]->root);
            if (!f.close()) return 1;
        }
    } catch (const CErrorFatal &) {
        return 1;
    }
    return 0;
}
