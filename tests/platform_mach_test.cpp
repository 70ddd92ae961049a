/*
 * Checks the processor load query against the running machine, and its parser against small texts
 * laid out like /proc/stat. Two helpers gather the status and the three out-parameters into a
 * Query, one through the host call and the other through the parser with a path. A successful
 * query leaves the array mapped until vm_deallocate gives it back, with a size in bytes at four
 * per counter.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mach/mach.h"
#include "platform/mach/processor_load.h"

namespace {

using namespace mach;

// The null and zero defaults let the failure tests notice anything handed out along with an error
// status.
struct Query {
    kern_return_t status = -1;
    natural_t count = 0;
    processor_info_array_t array = nullptr;
    mach_msg_type_number_t array_count = 0;
};

Query query_host(host_t host = mach_host_self(), processor_flavor_t flavor = PROCESSOR_CPU_LOAD_INFO) {
    Query q;
    q.status = host_processor_info(host, flavor, &q.count, &q.array, &q.array_count);
    return q;
}

Query query_source(const std::string &path) {
    Query q;
    q.status = internal::processor_load_info(path.c_str(), &q.count, &q.array, &q.array_count);
    return q;
}

// mincore fails with ENOMEM on an unmapped page. The address must be page-aligned, or it fails
// with EINVAL and a mapped page looks unmapped.
bool mapped(const void *address) {
    unsigned char resident = 0;
    return ::mincore(const_cast<void *>(address), 1, &resident) == 0;
}

TEST(MachHost, TheHostReportsItsOnlineProcessorsWithFourCountersEach) {
    const Query q = query_host();
    ASSERT_EQ(q.status, KERN_SUCCESS);
    EXPECT_EQ(q.count, static_cast<natural_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(q.array_count, q.count * CPU_STATE_MAX);
    long long idle = 0;
    // Counters lie processor by processor, so processor 1 starts at index 4. The wider sum keeps
    // many 32-bit counters from overflowing it.
    for (natural_t cpu = 0; cpu < q.count; ++cpu) idle += q.array[cpu * CPU_STATE_MAX + CPU_STATE_IDLE];
    EXPECT_GT(idle, 0);
    EXPECT_EQ(vm_deallocate(mach_task_self_, reinterpret_cast<vm_address_t>(q.array), q.array_count * 4u),
              KERN_SUCCESS);
}

TEST(MachHost, GivingTheArrayBackUnmapsItAndOnlyTheOwnTaskMayDoIt) {
    const Query q = query_host();
    ASSERT_EQ(q.status, KERN_SUCCESS);
    const auto address = reinterpret_cast<vm_address_t>(q.array);
    ASSERT_TRUE(mapped(q.array));
    // A refused call must leave the mapping in place, so that the owner can still give it back
    // below.
    EXPECT_NE(vm_deallocate(mach_task_self_ + 1, address, q.array_count * 4u), KERN_SUCCESS);
    EXPECT_TRUE(mapped(q.array));
    EXPECT_EQ(vm_deallocate(mach_task_self_, address, q.array_count * 4u), KERN_SUCCESS);
    EXPECT_FALSE(mapped(q.array));
}

TEST(MachHost, AWrongPortOrFlavorGivesAStatusAndHandsOutNothing) {
    for (const Query &q : {query_host(mach_host_self() + 1), query_host(0), query_host(mach_task_self_),
                           query_host(mach_host_self(), PROCESSOR_CPU_LOAD_INFO + 1)}) {
        EXPECT_NE(q.status, KERN_SUCCESS);
        EXPECT_EQ(q.array, nullptr);
        EXPECT_EQ(q.count, 0u);
        EXPECT_EQ(q.array_count, 0u);
    }
    EXPECT_NE(host_processor_info(mach_host_self(), PROCESSOR_CPU_LOAD_INFO, nullptr, nullptr, nullptr), KERN_SUCCESS);
}

// Owns a temporary file until the end of the scope, so a query on its path must run before then.
class SourceFile {
public:
    explicit SourceFile(const std::string &text) {
        char name[] = "/tmp/proc-stat-XXXXXX";
        const int fd = ::mkstemp(name);
        // mkstemp replaces the X characters in place, so the name is final only after the call.
        path_ = name;
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    ~SourceFile() { ::unlink(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(MachHost, CountersComeInUserSystemIdleNiceOrderAndWrapAt32Bits) {
    const SourceFile source(
        "cpu  30 40 50 60 0 0 0 0 0 0\n"
        "cpu0 1 2 3 4 5 6 7 8 9 10\n"
        "cpu1 4294967297 20 30 40 0 0 0 0 0 0\n"
        "intr 12345\n"
        "ctxt 99\n");
    const Query q = query_source(source.path());
    ASSERT_EQ(q.status, KERN_SUCCESS);
    ASSERT_EQ(q.count, 2u);
    ASSERT_EQ(q.array_count, 8u);
    const std::vector<integer_t> counters(q.array, q.array + q.array_count);
    // The source order is user, nice, system, idle, so 1 2 3 4 becomes 1 3 4 2 and later columns
    // are dropped. 4294967297 is 2^32 + 1 and keeps its low 32 bits, 1. The summary line counts as
    // no processor.
    EXPECT_EQ(counters, (std::vector<integer_t>{1, 3, 4, 2, 1, 30, 40, 20}));
    vm_deallocate(mach_task_self_, reinterpret_cast<vm_address_t>(q.array), q.array_count * 4u);
}

TEST(MachHost, AnUnreadableOrMalformedSourceGivesAStatus) {
    struct Case {
        const char *what;
        const char *text;  // null: no such file
    };
    // In the last case, a reader that takes a newline for plain white space would borrow the 4 as
    // the missing fourth counter.
    for (const Case c : {Case{"missing", nullptr}, Case{"empty", ""}, Case{"no processor lines", "cpu  1 2 3 4\n"},
                         Case{"a short processor line", "cpu0 1 2 3 4\ncpu1 1 2 3\n"},
                         Case{"a short processor line before another line", "cpu0 1 2 3\n4 5\n"}}) {
        SCOPED_TRACE(c.what);
        const SourceFile source(c.text != nullptr ? c.text : "");
        const Query q = query_source(c.text != nullptr ? source.path() : "/nonexistent/proc/stat");
        EXPECT_NE(q.status, KERN_SUCCESS);
        EXPECT_EQ(q.array, nullptr);
    }
}

}  // namespace
