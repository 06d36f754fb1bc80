/* Tests of the configuration files run inside a scratch copy of the file
 * system (or an empty directory), as the firmware does after mounting it. */
#ifndef TESTS_CONFIG_FIXTURE_H
#define TESTS_CONFIG_FIXTURE_H

#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <string>
#include <unistd.h>
#include "capture.h"
#include "config/model.h"
#include "config/tx.h"
#include "support.h"

/* Runs `fn` as if the disk were full after `bytes` bytes of any one file;
 * returns its console output. */
template <typename F> std::string with_full_disk(rlim_t bytes, F fn)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, small;
    getrlimit(RLIMIT_FSIZE, &saved);
    small.rlim_cur = bytes;
    small.rlim_max = saved.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        abort();
    std::string out = capture_stdout(fn);
    setrlimit(RLIMIT_FSIZE, &saved);
    return out;
}

/* While alive, this thread meets file permissions as an ordinary user
 * does: the capabilities that override them leave its effective set (and
 * come back after). `ok` is false when that cannot be done. */
class NoPermissionOverride {
public:
    NoPermissionOverride()
    {
        if (syscall(SYS_capget, &hdr, saved) != 0)
            return;
        struct __user_cap_data_struct now[2] = {saved[0], saved[1]};
        now[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok = syscall(SYS_capset, &hdr, now) == 0;
    }
    ~NoPermissionOverride()
    {
        if (ok)
            syscall(SYS_capset, &hdr, saved);
    }
    bool ok = false;

private:
    struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct saved[2] = {};
};

class ConfigDirTest : public ::testing::Test {
protected:
    /* With the shipped files (and the transmitter loaded from them), or an
     * empty directory. */
    explicit ConfigDirTest(bool with_fs = true) : with_fs(with_fs) {}
    void SetUp() override
    {
        ASSERT_NE(getcwd(oldcwd, sizeof(oldcwd)), nullptr);
        dir = make_workdir(with_fs);
        ASSERT_EQ(chdir(with_fs ? (dir + "/filesystem/vedi7d").c_str() : dir.c_str()), 0);
        if (with_fs)
            capture_stdout([] { CONFIG_LoadTx(); });
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldcwd), 0);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static std::string path(unsigned n) { return "models/model" + std::to_string(n) + ".ini"; }
    static std::string read_model(unsigned n)
    {
        return capture_stdout([n] { CONFIG_ReadModel(n); });
    }
    static std::string load_text(const std::string &text, unsigned n = 20)
    {
        write_file(path(n), text);
        return read_model(n);
    }
    static std::string load_template(const char *name)
    {
        return capture_stdout([name] { EXPECT_EQ(CONFIG_ReadTemplate(name), 1) << name; });
    }

    bool with_fs;
    std::string dir;
    char oldcwd[4096];
};

#endif
