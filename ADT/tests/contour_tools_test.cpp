/*
 * Feeds contours to an engine that can turn them round and to one that groups them by shared
 * vertices, then compares the recorded steps or the cluster numbers. Reversed output cannot begin
 * before the contour ends, since its last point goes out first. Clusters get numbers as contours
 * arrive and are renumbered before they are counted or replayed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ADT/ContourBuffer.h"
#include "ADT/ContourFiles.h"
#include "ADT/ContourTools.h"
#include "engine_recorder.h"

namespace {

using adt_test::TRecorder;

TEST(ContourTools, ReverserReversesOrPassesThrough) {
  TRecorder r;
  ADT::TIntVectorContourReverser rev(&r, true);
  rev.Start(false);
  rev.MoveTo(ADT::TIntPoint{0, 0});
  rev.LineTo(ADT::TIntPoint{10, 0});
  rev.TangentTo(ADT::TIntPoint{1, 0});
  rev.LineTo(ADT::TIntPoint{10, 10});
  rev.EndClose();
  rev.EndOpen();  // no points: only the end
  // The flag given to Start does not come through: false goes in and S1 comes out, while the end
  // is passed on as given. The tangent is dropped, and the lone EO shows that no points were left
  // from the first contour.
  EXPECT_EQ(r.Text(), "S1 M(10,10) L(10,0) L(0,0) EC EO");
  TRecorder p;
  ADT::TIntVectorContourReverser pass(&p, false);
  pass.Start(false);
  pass.SegmentId(3, true);
  pass.MoveTo(ADT::TIntPoint{1, 2});
  pass.LineTo(ADT::TIntPoint{3, 4});
  pass.EndOpen();
  EXPECT_EQ(p.Text(), "S0 M(1,2) L(3,4) EO");
}

TEST(ContourTools, ClustersFollowSharedVertices) {
  ADT::TIntContourClusterEngine e;
  auto square = [&](std::int32_t x, std::int32_t y) {
    e.Start(false);
    e.MoveTo(x, y);
    e.LineTo(x + 10, y);
    e.LineTo(x + 10, y + 10);
    e.LineTo(x, y + 10);
    e.EndClose();
  };
  square(0, 0);
  square(100, 100);
  square(10, 10);
  EXPECT_EQ(e.Contours()[0]->cluster, 0);
  EXPECT_EQ(e.Contours()[1]->cluster, 1);
  EXPECT_EQ(e.Contours()[2]->cluster, 0);
  // A bridge touching both clusters merges them.
  e.Start(true);
  e.MoveTo(20, 20);
  e.LineTo(100, 100);
  e.EndOpen();
  e.Renumber();
  EXPECT_EQ(e.ClusterCount(), 1);
  TRecorder r;
  e.ReplayCluster(0, r);
  // Each square replays as six steps (start, move, three lines, end) and the bridge as four, 22 in
  // all.
  EXPECT_EQ(r.events.size(), 3u * 6 + 4);
  // Crossing without a common vertex, and meeting only at a control point: separate.
  ADT::TIntContourClusterEngine f;
  f.Start(true);
  f.MoveTo(0, 0);
  f.LineTo(10, 10);
  f.EndOpen();
  f.Start(true);
  f.MoveTo(0, 10);
  f.LineTo(10, 0);
  f.EndOpen();
  f.Start(true);
  f.MoveTo(50, 50);
  f.CurveTo(10, 10, 60, 60, 70, 50);
  f.EndOpen();
  f.Renumber();
  EXPECT_EQ(f.ClusterCount(), 3);
}

}  // namespace
