// Steps several subcommands share: a game's detail, a server chosen on the command
// line, its node list.
#ifndef VANTOCTL_GAME_STEPS_H_
#define VANTOCTL_GAME_STEPS_H_

#include <string>
#include <vector>

#include "catalogue_view.h"
#include "kernel_client.h"

namespace vantoctl {

// The detail of a game, downloaded only when the kernel lacks it.
GameDetailInfo QueryDetail(const KernelClient& kernel, int game, bool quiet);

// Areas with their servers as a table.
void PrintAreas(const std::vector<AreaRow>& areas);

// The server named by --area/--server: area 0 picks the first offered area and its first
// server; an area without a server name picks the area's first server. Throws when the
// game offers no such area or server. Needs the game's detail.
ServerRef ResolveServer(const CatalogueView& view, int game, int area, const std::string& server,
                        bool exclusive);

// "area 301 电信1区 / s1".
std::string ServerLabel(const CatalogueView& view, const ServerRef& server);

// Downloads the server's node list (normal or exclusive-IP) with a progress line.
void DownloadNodes(const KernelClient& kernel, const ServerRef& server, bool exclusive,
                   bool quiet);

}  // namespace vantoctl

#endif  // VANTOCTL_GAME_STEPS_H_
