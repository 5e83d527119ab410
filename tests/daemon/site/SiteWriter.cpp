// Writes label changes into a site database as fast as it can, printing "ack N" once change N
// is stored, until it is killed.
#include <cstdio>
#include <string>

#include "daemon/site/SiteDatabase.h"
#include "daemon/site/SiteModel.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: site_db_writer FILE\n");
        return 2;
    }
    SiteDatabase::Opened opened = SiteDatabase::Open(argv[1]);
    if (!opened.database) {
        std::fprintf(stderr, "%s\n", opened.error.c_str());
        return 1;
    }
    std::int64_t now = 0;
    SiteModel model({"hall"}, std::move(opened.state), *opened.database, [&] { return ++now; });
    const Actor writer{"writer", "test", "", false};
    for (int n = 1;; ++n) {
        const std::string error = model.SetLabel(writer, "hall", PortKind::Input,
                                                 n % kSitePorts + 1, "Label " + std::to_string(n));
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::printf("ack %d\n", n);
        std::fflush(stdout);
    }
}
