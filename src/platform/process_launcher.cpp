/*
 * Starts programs detached by spawning /bin/sh, which launches the real command in the background
 * with its standard streams on /dev/null and then exits at once. The launcher waits only for that
 * short-lived shell. start first checks that the program is executable, then passes it as $0 and
 * its arguments as $@, so the shell never re-splits them. startScript passes the script text as $0
 * to a second sh -c.
 */
#include "platform/process_launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/browser_environment.h"

namespace quenby {

namespace {

// Runs /bin/sh -c <command> <argv...> in folder and waits for that shell, which itself only
// puts the real work in the background.
bool spawnShell(const std::string& command, const std::vector<std::string>& shellArgs,
                const std::filesystem::path& folder, std::string* error) {
  // With sh -c, the first extra argument becomes $0 and the rest become $1 onward, which the
  // command strings expand as "$0" "$@".
  std::vector<std::string> all = {"sh", "-c", command};
  all.insert(all.end(), shellArgs.begin(), shellArgs.end());
  std::vector<char*> argv;
  // argv and envp point into the strings of `all` and `environment`, which must stay alive until
  // posix_spawn returns.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Not the variables the client set for its browser alone.
  std::vector<std::string> environment = environmentForStartedPrograms();
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty folder leaves the child in the caller's current folder.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return false;
  }
  int status = 0;
  // Retries only when a signal interrupts the wait. Reaping the shell here keeps it from lingering
  // as a zombie.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = std::strerror(errno);
      return false;
    }
  }
  // Only the shell's own exit is checked. The backgrounded program's later exit status is never
  // seen.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = "cannot start in " + folder.string();
    return false;
  }
  return true;
}

}  // namespace

bool PosixProcessLauncher::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& workingFolder, std::string* error) {
  // Checking executability up front gives an errno reason. Otherwise the failure would vanish in
  // the background job, whose output goes to /dev/null.
  if (::access(program.c_str(), X_OK) != 0) {
    if (error) *error = program.string() + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> shellArgs = {program.string()};
  shellArgs.insert(shellArgs.end(), args.begin(), args.end());
  return spawnShell("\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &", shellArgs, workingFolder, error);
}

bool PosixProcessLauncher::startScript(const std::string& script, const std::filesystem::path& workingFolder,
                                       std::string* error) {
  return spawnShell("/bin/sh -c \"$0\" </dev/null >/dev/null 2>&1 &", {script}, workingFolder, error);
}

}  // namespace quenby
