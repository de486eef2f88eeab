// Copyright kestrune authors.
//
// The walk over a graph where every node has at most one successor, as the
// canonical rules make one (a list -> the list its first changing rule
// leads to): the rule index resolves every walk of canonical passes with
// it, the validator finds the cycles it reports.

#ifndef KESTRUNE_SRC_QUERY_SUCCESSOR_GRAPH_H_
#define KESTRUNE_SRC_QUERY_SUCCESSOR_GRAPH_H_

#include <cstddef>
#include <vector>

namespace kestrune::query::detail {

// Walks from every node not yet reached, in node order, following
// next(v) (a node, or `none`) until the walk ends, reaches a node an
// earlier walk reached, or closes a loop; then calls
// on_path(path, loop_from) with the walk's nodes in order and the position
// in path where the loop it closed begins (path.size() when it closed
// none). Each node is on exactly one path, and each loop is closed by
// exactly one walk. Iterative: a walk can be as long as the graph.
template <typename Node, typename Next, typename OnPath>
void walk_successors(std::size_t n, Node none, Next&& next,
                     OnPath&& on_path) {
  enum : unsigned char { kNew, kOnPath, kDone };
  std::vector<unsigned char> state(n, kNew);
  std::vector<std::size_t> place_on_path(n, 0);
  std::vector<Node> path;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != kNew) continue;
    auto at = static_cast<Node>(start);
    Node stop;
    for (;;) {
      state[at] = kOnPath;
      place_on_path[at] = path.size();
      path.push_back(at);
      stop = next(at);
      if (stop == none || state[stop] != kNew) break;
      at = stop;
    }
    const std::size_t loop_from = stop != none && state[stop] == kOnPath
                                      ? place_on_path[stop]
                                      : path.size();
    on_path(static_cast<const std::vector<Node>&>(path), loop_from);
    for (const Node v : path) state[v] = kDone;
    path.clear();
  }
}

}  // namespace kestrune::query::detail

#endif  // KESTRUNE_SRC_QUERY_SUCCESSOR_GRAPH_H_
