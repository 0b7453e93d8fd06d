#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/job_plan.h"
#include "testing/test_support.h"

namespace vorn {
namespace {

// Outputs of same-named inputs are numbered in input order, skipping names that are inputs.
TEST(JobPlan, SameNamedInputsAreNumberedInOrder) {
    test::ScratchFolder folder;
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; ++i) inputs.push_back((folder / ("d" + std::to_string(i)) / "clip.mp4").string());
    inputs.push_back((folder / "out" / "clip (7)_H.mp4").string());  // an input where the 7th output would go
    inputs.push_back(inputs[5]);                                      // the same input twice: one job
    inputs.push_back((folder / "movie").string());
    const auto jobs = cli::PlanJobs(inputs, (folder / "out").string());
    ASSERT_EQ(jobs.size(), 302u);
    const std::string out = (folder / "out" / "").string();
    EXPECT_EQ(jobs[0].encryptedFile, out + "clip_H.mp4");
    EXPECT_EQ(jobs[1].encryptedFile, out + "clip (2)_H.mp4");
    EXPECT_EQ(jobs[5].encryptedFile, out + "clip (6)_H.mp4");
    EXPECT_EQ(jobs[6].encryptedFile, out + "clip (8)_H.mp4");
    EXPECT_EQ(jobs[299].encryptedFile, out + "clip (301)_H.mp4");
    EXPECT_EQ(jobs[300].encryptedFile, out + "clip (7)_H_H.mp4");
    EXPECT_EQ(jobs[301].encryptedFile, out + "movie_H");
    std::set<std::string> outputs;
    for (const auto& job : jobs) EXPECT_TRUE(outputs.insert(job.encryptedFile).second) << job.encryptedFile;
}

}  // namespace
}  // namespace vorn
