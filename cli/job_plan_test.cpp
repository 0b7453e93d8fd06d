#include <gtest/gtest.h>

#include <map>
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


// Every shard count: the shards together plan each job of the whole list exactly once, with the
// whole list's output name, also where an input of another shard that takes no part (a protected
// file) frees a name; such inputs elsewhere are asked about only where they meet a name.
TEST(JobPlan, ShardsTogetherPlanTheWholeListOnce) {
    test::ScratchFolder folder;
    const std::string out = (folder / "out").string();
    std::vector<std::string> inputs;
    std::set<size_t> outPlaces;  // places that take no part
    for (int i = 0; i < 40; ++i) {
        const std::string name = i % 3 == 0 ? "clip.mp4" : "f" + std::to_string(i % 7) + ".mp4";
        inputs.push_back((folder / ("d" + std::to_string(i % 4)) / name).string());
        if (i % 5 == 0) outPlaces.insert(inputs.size() - 1);
    }
    inputs.push_back((folder / "out" / "clip (2)_H.mp4").string());  // a name the numbering meets
    inputs.push_back(inputs[3]);                                      // the same input twice
    inputs.push_back((folder / "d1" / "." / "clip.mp4").string());    // and by another path
    std::vector<std::string> kept;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!outPlaces.count(i)) kept.push_back(inputs[i]);
    }
    std::map<std::string, std::string> whole;
    for (const auto& job : cli::PlanJobs(kept, out)) whole[job.sourceFile] = job.encryptedFile;

    for (size_t count : {1, 2, 3, 7, 60}) {
        std::map<std::string, std::string> together;
        for (size_t index = 0; index < count; ++index) {
            SCOPED_TRACE(std::to_string(index + 1) + "/" + std::to_string(count));
            std::set<size_t> asked;
            const auto jobs = cli::PlanShardJobs(inputs, out, cli::Shard{index, count}, [&](size_t place) {
                EXPECT_TRUE(asked.insert(place).second) << "asked twice about " << place;
                return outPlaces.count(place) == 0;
            });
            for (const auto& job : jobs) {
                EXPECT_TRUE(together.emplace(job.sourceFile, job.encryptedFile).second) << job.sourceFile;
            }
            for (size_t place = index; place < inputs.size(); place += count) EXPECT_TRUE(asked.count(place));
        }
        EXPECT_EQ(together, whole) << count << " shards";
    }
}

// A shard asks about another shard's input only where names meet: here the output of file3 is
// the path of a protected file that another shard reports, so file3 keeps its plain name.
TEST(JobPlan, AShardAsksAboutOtherInputsOnlyWhereNamesMeet) {
    test::ScratchFolder folder;
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back((folder / ("file" + std::to_string(i) + ".mp4")).string());
    inputs.push_back((folder / "file3_H.mp4").string());
    std::set<size_t> asked;
    const auto jobs = cli::PlanShardJobs(inputs, "", cli::Shard{3, 4}, [&](size_t place) {
        asked.insert(place);
        return place != 12;
    });
    EXPECT_EQ(asked, (std::set<size_t>{3, 7, 11, 12}));
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].encryptedFile, (folder / "file3_H.mp4").string());
    EXPECT_EQ(jobs[2].encryptedFile, (folder / "file11_H.mp4").string());
}

// Where names ignore case (Windows), A.mp4 and a.mp4 of two folders would land on one output, and
// an input differing from an output only in case is taken; on Linux they are distinct.
TEST(JobPlan, NamesThatDifferOnlyInCaseMeetWhereCaseIsIgnored) {
    test::ScratchFolder folder;
    const std::string out = (folder / "out" / "").string();
    const std::vector<std::string> inputs = {(folder / "d1" / "A.mp4").string(), (folder / "d2" / "a.mp4").string(),
                                             (folder / "out" / "A (2)_h.MP4").string(),
                                             (folder / "d1" / "a.mp4").string()};
    std::vector<std::string> outputs;
    for (const auto& job : cli::PlanJobs(inputs, out, true)) outputs.push_back(job.encryptedFile);
    // The last input is the first one's file where case is ignored: one job.
    EXPECT_EQ(outputs, (std::vector<std::string>{out + "A_H.mp4", out + "a (3)_H.mp4", out + "A (2)_h_H.MP4"}));
    outputs.clear();
    for (const auto& job : cli::PlanJobs(inputs, out, false)) outputs.push_back(job.encryptedFile);
    EXPECT_EQ(outputs, (std::vector<std::string>{out + "A_H.mp4", out + "a_H.mp4", out + "A (2)_h_H.MP4",
                                                 out + "a (2)_H.mp4"}));
}

}  // namespace
}  // namespace vorn
