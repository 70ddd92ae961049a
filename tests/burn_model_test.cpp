#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "BurnModel.h"
#include "platform/mach/processor_load.h"
#include "tests/support/fake_engine.h"
#include "tests/support/log_capture.h"

// Link seams (-Wl,--wrap): the model's processor query and its giving back go through
// these, which record what passed and can make the source unreadable.
namespace {
struct QueryRecord {
    bool unreadable_source = false;
    int queries = 0;
    mach::host_t host = 0;
    mach::processor_flavor_t flavor = 0;
    mach::kern_return_t status = 0;
    mach::natural_t processor_count = 0;
    mach::processor_info_array_t array = nullptr;
    mach::mach_msg_type_number_t array_count = 0;
    struct Release {
        mach::vm_map_t task;
        mach::vm_address_t address;
        mach::vm_size_t size;
    };
    std::vector<Release> releases;
};
QueryRecord record;
}  // namespace

extern "C" mach::kern_return_t __real_host_processor_info(mach::host_t, mach::processor_flavor_t, mach::natural_t *,
                                                          mach::processor_info_array_t *,
                                                          mach::mach_msg_type_number_t *);
extern "C" mach::kern_return_t __wrap_host_processor_info(mach::host_t host, mach::processor_flavor_t flavor,
                                                          mach::natural_t *count, mach::processor_info_array_t *array,
                                                          mach::mach_msg_type_number_t *array_count) {
    ++record.queries;
    record.host = host;
    record.flavor = flavor;
    record.status = record.unreadable_source
                        ? mach::internal::processor_load_info("/nonexistent/proc/stat", count, array, array_count)
                        : __real_host_processor_info(host, flavor, count, array, array_count);
    if (record.status == mach::KERN_SUCCESS) {
        record.processor_count = *count;
        record.array = *array;
        record.array_count = *array_count;
    }
    return record.status;
}

extern "C" mach::kern_return_t __real_vm_deallocate(mach::vm_map_t, mach::vm_address_t, mach::vm_size_t);
extern "C" mach::kern_return_t __wrap_vm_deallocate(mach::vm_map_t task, mach::vm_address_t address,
                                                    mach::vm_size_t size) {
    record.releases.push_back({task, address, size});
    return __real_vm_deallocate(task, address, size);
}

namespace {

class BurnModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = QueryRecord{};
        fake_engine::reset();
    }
    std::shared_ptr<BurnModel> model = std::make_shared<BurnModel>();
};

TEST_F(BurnModelTest, CountsTheHostsProcessorsAndGivesBackExactlyTheReturnedArray) {
    EXPECT_EQ(model->cpus(), 0);
    EXPECT_EQ(model->host(), 0u);
    model->init();

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(model->cpus(), online);
    EXPECT_EQ(model->host(), mach::mach_host_self());
    EXPECT_EQ(record.queries, 1);
    EXPECT_EQ(record.host, mach::mach_host_self());
    EXPECT_EQ(record.flavor, mach::PROCESSOR_CPU_LOAD_INFO);
    EXPECT_EQ(record.processor_count, static_cast<mach::natural_t>(online));
    EXPECT_EQ(record.array_count, 4 * record.processor_count);
    ASSERT_EQ(record.releases.size(), 1u);
    EXPECT_EQ(record.releases[0].task, mach::mach_task_self_);
    EXPECT_EQ(record.releases[0].address, reinterpret_cast<mach::vm_address_t>(record.array));
    EXPECT_EQ(record.releases[0].size, 16u * record.processor_count);
    EXPECT_FLOAT_EQ(model->avgTemp(), 0.0f);
}

TEST_F(BurnModelTest, AFailedProcessorQueryCountsAsOneAndGivesNothingBack) {
    struct Case {
        const char *what;
        bool wrong_port;
        bool unreadable_source;
    };
    for (const Case c : {Case{"a port that is not the host's", true, false},
                         Case{"an unreadable source", false, true}}) {
        SCOPED_TRACE(c.what);
        record = QueryRecord{};
        record.unreadable_source = c.unreadable_source;
        auto fresh = std::make_shared<BurnModel>();
        log_capture::StderrCapture log;
        if (c.wrong_port) {
            fresh->setHost(mach::mach_host_self() + 1);
            fresh->setCpus(fresh->getNoOfCpus());
        } else {
            fresh->init();
        }
        EXPECT_EQ(fresh->cpus(), 1);
        EXPECT_EQ(record.queries, 1);
        EXPECT_NE(record.status, mach::KERN_SUCCESS);
        EXPECT_TRUE(record.releases.empty());
        EXPECT_EQ(log.text(), "");
    }
}

TEST_F(BurnModelTest, StartHandsTheCountToTheEngineUnchangedAndGivesItsAnswerBack) {
    struct Case {
        int32_t count;
        bool engine_answer;
    };
    const Case cases[] = {{0, true},  {-1, true}, {std::numeric_limits<int32_t>::min(), true},
                          {3, true},  {3, false}, {std::numeric_limits<int32_t>::max(), false}};
    for (const Case c : cases) {
        SCOPED_TRACE(c.count);
        fake_engine::reset();
        fake_engine::set_answer(c.engine_answer);
        EXPECT_EQ(model->startBurning(c.count), c.engine_answer);
        EXPECT_EQ(fake_engine::start_requests(), std::vector<int32_t>{c.count});
        EXPECT_EQ(fake_engine::stop_count(), 0);
    }
}

TEST_F(BurnModelTest, RepeatedStopsAndTheEndWithNothingRunningEachStopTheEngine) {
    model->init();
    model->stopBurning();
    model->stopBurning();
    EXPECT_EQ(fake_engine::stop_count(), 2);
    model.reset();
    EXPECT_EQ(fake_engine::stop_count(), 3);
    EXPECT_TRUE(fake_engine::start_requests().empty());
}

TEST_F(BurnModelTest, TheEndStopsARunningBurn) {
    model->init();
    ASSERT_TRUE(model->startBurning(2));
    model.reset();
    EXPECT_EQ(fake_engine::stop_count(), 1);
}

xpc::xpc_object_t temperature(double value) {
    const char *keys[] = {"ciagne"};
    const xpc::xpc_object_t values[] = {xpc::xpc_double_create(value)};
    return xpc::xpc_dictionary_create(keys, values, 1);
}

xpc::xpc_object_t dictionary_of(const char *key, xpc::xpc_object_t value) {
    const char *keys[] = {key};
    const xpc::xpc_object_t values[] = {std::move(value)};
    return xpc::xpc_dictionary_create(keys, values, 1);
}

// Same value, bit for bit; any NaN matches any NaN.
bool same_float(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

TEST_F(BurnModelTest, TemperatureMessagesFoldIntoTheAverage) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Step {
        xpc::xpc_object_t message;
        float average_after;
        std::vector<std::string> log;
    };
    struct Case {
        const char *what;
        float start;
        std::vector<Step> steps;
    };
    const std::vector<std::string> no_log;
    const std::vector<std::string> xpc_issue{"issue with xpc"};
    const Case cases[] = {
        {"each message weighs one half against the old average",
         0.0f,
         {{temperature(40), 20.0f, no_log},
          {temperature(50), 35.0f, no_log},
          {temperature(60), 47.5f, no_log},
          {temperature(60), 53.75f, no_log}}},
        // Rounding the message to single first would give 0.5 + 2^-23.
        {"the sum is rounded to single once", 0x1p-24f, {{temperature(1 + 0x1p-24 + 0x1p-40), 0.5f + 0x1p-24f, no_log}}},
        {"NaN stays NaN", 0.0f, {{temperature(std::nan("")), kNaN, no_log}, {temperature(40), kNaN, no_log}}},
        {"a message beyond single precision makes it infinite", 0.0f, {{temperature(1e39), kInfinity, no_log}}},
        {"a sum beyond single precision makes it infinite", kMax, {{temperature(kMax), kInfinity, no_log}}},
        {"an error object is logged and changes nothing", 20.0f, {{xpc::xpc_error_create("gone"), 20.0f, xpc_issue}}},
        {"other kinds change nothing and log nothing",
         20.0f,
         {{xpc::xpc_double_create(40), 20.0f, no_log},
          {xpc::xpc_string_create("40"), 20.0f, no_log},
          {nullptr, 20.0f, no_log}}},
        {"a dictionary without a double under the key folds in 0",
         20.0f,
         {{dictionary_of("temperature", xpc::xpc_double_create(40)), 10.0f, no_log},
          {dictionary_of("ciagne", xpc::xpc_string_create("40")), 5.0f, no_log}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        model->setAvgTemp(c.start);
        for (const Step &step : c.steps) {
            log_capture::StderrCapture log;
            model->tempReadCallback(step.message);
            EXPECT_PRED2(same_float, model->avgTemp(), step.average_after);
            EXPECT_EQ(log.messages(), step.log);
        }
    }
}

TEST_F(BurnModelTest, TheLogLineOfAnErrorObjectIsOneLine) {
    log_capture::StderrCapture log;
    model->tempReadCallback(xpc::xpc_error_create("connection interrupted"));
    const std::string text = log.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_TRUE(text.ends_with("] issue with xpc\n")) << text;
}

// The information thread's step beside the main thread's calls: ThreadSanitizer finds any
// shared state that they touch unguarded.
TEST_F(BurnModelTest, TheTickStepRunsBesideTheMainThreadsCalls) {
    model->init();
    std::atomic<bool> done{false};
    std::thread information([&] {
        while (!done.load()) model->updateCpuParams();
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(model->startBurning(1));
        model->stopBurning();
        EXPECT_GE(model->cpus(), 1);
        EXPECT_EQ(model->host(), mach::mach_host_self());
    }
    done.store(true);
    information.join();
}

}  // namespace
