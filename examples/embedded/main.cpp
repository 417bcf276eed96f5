// Links the application's own platform library and every Plotek library:
// saves a graph and checks the version header.
#include <cstdio>

#include <plotek/Application.h>
#include <plotek/Plotek.h>
#include <plotek/Print_preview.h>
#include <plotek/Version.h>

const char* ApplicationPlatformName();

static_assert(PLOTEK_VERSION >= PLOTEK_VERSION_CHECK(2, 30));

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TPlotek graph;
    graph.Series(1).AddPoint(1, 2);
    graph.SaveToFile(argc > 1 ? argv[1] : "embedded.pdf");
    std::printf("%s with Plotek %s\n", ApplicationPlatformName(), PLOTEK_VERSION_STRING);
    return 0;
}
