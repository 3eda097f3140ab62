/*
 * Builds show data for the tests in a directory and runs the show's executable against it as a
 * child process. make_show_data writes the module, ten one-colour PNGs and two scene folders under
 * "data/". start_show forks and execs the program with an adjusted environment, sending its
 * standard error and output to files in the show's directory. wait_show or run_show_within then
 * reaps it, and collect_show reads and deletes those two files. Each started show is to be waited
 * on once: collecting sets its pid to -1, so a second wait returns an empty result.
 */
#include "tests/shell/show_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/xm/xm_writer.h"
#include "tools/zq/zq_writer.h"

// The parent's environment, copied by start_show as the starting point of the child's.
extern char** environ;

// mkdtemp replaces the XXXXXX in place, so the pattern is copied into a writable, NUL-terminated
// buffer; on failure the result is an empty string.
std::string make_temp_dir(void) {
  std::string pattern = (std::filesystem::temp_directory_path() / "plenivar-show-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = mkdtemp(buffer.data());
  return made ? std::string(made) : std::string();
}

// An empty path, as make_temp_dir gives on failure, removes nothing; removal errors are swallowed.
void remove_tree(const std::string& dir) {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

// Parent folders are created first; the result is the stream's state after the write, so a failed
// open or write gives false.
bool write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

// PNG stores its integers big-endian, most significant byte first.
static void put_be32(std::string& out, uint32_t v) {
  out.push_back((char)(v >> 24));
  out.push_back((char)(v >> 16));
  out.push_back((char)(v >> 8));
  out.push_back((char)v);
}

// A PNG chunk is the body's length, then the four type bytes and the body, then a CRC-32 over type
// and body only.
static void put_chunk(std::string& out, const char* type, const std::string& body) {
  put_be32(out, (uint32_t)body.size());
  std::string typed = std::string(type, 4) + body;
  out += typed;
  put_be32(out, (uint32_t)crc32(0, (const Bytef*)typed.data(), (uInt)typed.size()));
}

// Each row is a filter byte of 0 followed by w RGB triples, and the whole image goes into one
// IDAT; for 16 by 16 that is 16 * (1 + 48) = 784 raw bytes.
bool write_png(const std::string& path, int w, int h, unsigned rgb) {
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < w; ++x) {
      raw.push_back((char)(rgb >> 16));
      raw.push_back((char)(rgb >> 8));
      raw.push_back((char)rgb);
    }
  }
  // compressBound gives the worst-case size; compress lowers packedSize to the bytes it wrote, and
  // the string is cut to that.
  uLongf packedSize = compressBound((uLong)raw.size());
  std::string packed(packedSize, '\0');
  if (compress((Bytef*)&packed[0], &packedSize, (const Bytef*)raw.data(), (uLong)raw.size()) != Z_OK) return false;
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_be32(header, (uint32_t)w);
  put_be32(header, (uint32_t)h);
  // Bit depth 8, colour type 2, then compression, filter and interlace methods all 0.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return write_file(path, png);
}

// Pattern p is played by order p. Events are row-major with two channels, so row r channel c sits
// at r * 2 + c: row 0 of channel 0 holds a note with instrument 1, and every sync row holds an
// extended effect with parameter 0x80 on channel 1. Sync rows outside 0 to rows - 1 are ignored.
bool write_module(const std::string& path, const ShowModule& spec) {
  const int channels = 2;
  std::vector<std::vector<XmEvent>> events(spec.orders, std::vector<XmEvent>(spec.rows * channels));
  std::vector<XmPattern> patterns(spec.orders);
  for (int p = 0; p < spec.orders; ++p) {
    std::vector<XmEvent>& rows = events[p];
    for (XmEvent& e : rows) e = XmEvent{};
    rows[0] = XmEvent{XM_NOTE(4, 0), 1, 0, 0, 0};
    for (int row : spec.syncRows) {
      if (row >= 0 && row < spec.rows) rows[row * channels + 1] = XmEvent{0, 0, 0, XM_FX_EXTENDED, 0x80};
    }
    // The pattern only points into events[p], which stays alive until xm_write_file has run.
    patterns[p] = XmPattern{(uint16_t)spec.rows, rows.data()};
  }
  // A quiet looping square wave: enough for the player to have something to mix.
  std::vector<int16_t> pcm(64);
  // 32 samples at +2000 then 32 at -2000: one period of the wave per 64 samples.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = i < 32 ? 2000 : -2000;
  XmInstrument instrument{};
  snprintf(instrument.name, sizeof instrument.name, "square");
  instrument.sample.data = pcm.data();
  instrument.sample.length = (uint32_t)pcm.size();
  // The loop spans the whole sample.
  instrument.sample.loopLength = (uint32_t)pcm.size();
  instrument.sample.loopType = XM_LOOP_FORWARD;
  instrument.sample.volume = 32;
  instrument.sample.panning = 128;

  XmModule module{};
  snprintf(module.name, sizeof module.name, "test");
  module.channelCount = channels;
  module.speed = (uint16_t)spec.speed;
  module.bpm = (uint16_t)spec.bpm;
  module.linearFrequencies = 1;
  module.orderCount = (uint16_t)spec.orders;
  for (int i = 0; i < spec.orders; ++i) module.orders[i] = (uint8_t)i;
  module.patternCount = (uint16_t)spec.orders;
  module.patterns = patterns.data();
  module.instrumentCount = 1;
  module.instruments = &instrument;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Success is taken as xm_write_file returning exactly 1.
  return xm_write_file(&module, path.c_str()) == 1;
}

// Each scene is a path under the data folder, a clear colour as 0xRRGGBB and the square's diffuse
// colour.
const ShowScene kShowScaliheart = {"scaliheart/scaliheart.zqs", 0x201008, {0.8f, 0.3f, 0.1f}};
const ShowScene kShowHeartcube = {"heartcube/heartcube.zqs", 0x003F7F, {0.2f, 0.6f, 0.9f}};

// Writes the material, the mesh and the scene as three files in the scene's folder; the mesh names
// "square.zqm" and the scene names "square.zqo", the files written beside it.
bool write_show_scene(const std::string& dataDir, const ShowScene& wanted) {
  const std::filesystem::path scenePath = std::filesystem::path(dataDir) / wanted.path;
  const std::filesystem::path folder = scenePath.parent_path();
  std::filesystem::create_directories(folder);

  ZqMaterial material = {};
  for (int i = 0; i < 3; ++i) {
    // Ambient is set equal to diffuse.
    material.ambient[i] = wanted.diffuse[i];
    material.diffuse[i] = wanted.diffuse[i];
  }
  material.twoSided = 1;

  // A 4 by 4 square in the y = 0 plane with its normals pointing up.
  const ZqVertex vertices[4] = {
      {{-2, 0, -2}, {0, 1, 0}, 0, 1},
      {{2, 0, -2}, {0, 1, 0}, 1, 1},
      {{2, 0, 2}, {0, 1, 0}, 1, 0},
      {{-2, 0, 2}, {0, 1, 0}, 0, 0},
  };
  // Two triangles, hence the subset's count of 2.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const ZqSubset subset = {"square.zqm", 2, indices};
  ZqMesh mesh = {};
  // Identity rotation: the quaternion's w at index 3 is 1.
  mesh.rotation[3] = 1.0f;
  mesh.scale[0] = mesh.scale[1] = mesh.scale[2] = 1.0f;
  mesh.vertexCount = 4;
  mesh.vertices = vertices;
  mesh.subsetCount = 1;
  mesh.subsets = &subset;

  const ZqSceneMesh sceneMesh = {1, "square.zqo"};
  ZqCamera camera = {};
  camera.id = 2;
  camera.position[1] = 10.0f;
  camera.rotation[3] = 1.0f;
  camera.scale[0] = camera.scale[1] = camera.scale[2] = 1.0f;
  camera.fov = 60.0f;
  camera.zNear = 1.0f;
  camera.zFar = 100.0f;
  ZqLight light = {};
  light.id = 3;
  light.position[1] = 5.0f;
  light.rotation[3] = 1.0f;
  light.scale[0] = light.scale[1] = light.scale[2] = 1.0f;
  // The square slides along x over the loop.
  const float keys[2 * 4] = {0.0f, -1.0f, 0.0f, 0.0f, 4.0f, 1.0f, 0.0f, 0.0f};
  const ZqTrack move = {1, ZQ_CHANNEL_POSITION, 2, keys};

  ZqScene scene = {};
  // The clear colour is spread from the low byte up: for 0x201008 index 0 gets 0x08 / 255, index 1
  // gets 0x10 / 255 and index 2 gets 0x20 / 255.
  scene.clearColor[0] = (float)(wanted.clearRgb & 0xFF) / 255.0f;
  scene.clearColor[1] = (float)(wanted.clearRgb >> 8 & 0xFF) / 255.0f;
  scene.clearColor[2] = (float)(wanted.clearRgb >> 16 & 0xFF) / 255.0f;
  scene.ambientColor[0] = scene.ambientColor[1] = scene.ambientColor[2] = 0.2f;
  scene.meshCount = 1;
  scene.meshes = &sceneMesh;
  scene.cameraCount = 1;
  scene.cameras = &camera;
  scene.lightCount = 1;
  scene.lights = &light;
  scene.loopStart = 0.0f;
  scene.loopEnd = 4.0f;
  scene.trackCount = 1;
  scene.tracks = &move;

  // One byte buffer is reused for every file, and the && chain stops at the first failed write or
  // save.
  std::vector<uint8_t> bytes;
  return zq_write_material(&material, &bytes) && zq_save(bytes, (folder / "square.zqm").c_str()) &&
         zq_write_mesh(&mesh, &bytes) && zq_save(bytes, (folder / "square.zqo").c_str()) &&
         zq_write_scene(&scene, &bytes) && zq_save(bytes, scenePath.c_str());
}

// skip names files to leave out: the module and pictures by file name, the scenes by their path.
// Colours start at 0x204080 and grow by 0x101010 only for pictures actually written, so skipping
// one gives each later picture the colour the skipped one would have had.
bool make_show_data(const std::string& dir, const ShowModule& module, const std::vector<std::string>& skip) {
  static const char* const kPictures[] = {"cubeoverlay.png", "ugliest.png", "the_end.png",    "announce.png",
                                          "title.png",       "slide0.png",  "slide1.png",     "slide2.png",
                                          "slide3.png",      "hjertepartikkel.png"};
  auto skipped = [&](const std::string& name) {
    for (const std::string& s : skip) {
      if (s == name) return true;
    }
    return false;
  };
  if (!skipped("q7z_inst.xm") && !write_module(dir + "/data/q7z_inst.xm", module)) return false;
  unsigned colour = 0x204080;
  for (const char* name : kPictures) {
    if (skipped(name)) continue;
    if (!write_png(dir + "/data/" + name, 16, 16, colour)) return false;
    colour += 0x101010;
  }
  for (const ShowScene* scene : {&kShowScaliheart, &kShowHeartcube}) {
    if (!skipped(scene->path) && !write_show_scene(dir + "/data", *scene)) return false;
  }
  return true;
}

// The program is looked for under PLENIVAR_BINARY_DIR, or under the working directory when that is
// unset.
static std::string program_path(void) {
  const char* binary = getenv("PLENIVAR_BINARY_DIR");
  return std::string(binary ? binary : ".") + "/bin/plenivar";
}

RunningShow start_show(const std::string& dir, const std::vector<std::string>& env,
                       const std::vector<std::string>& args) {
  RunningShow show;
  // The show's own environment: headless drivers, no X server to show a box on.
  std::vector<std::string> settings;
  for (char** e = environ; *e; ++e) settings.push_back(*e);
  // Each change "NAME=value" drops every inherited NAME= entry and adds itself only if the value
  // is not empty; the caller's env is applied after these defaults, so "SDL_AUDIODRIVER=" removes
  // the dummy driver and leaves the variable unset.
  std::vector<std::string> changes = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen",
                                      "SDL_AUDIODRIVER=dummy"};
  changes.insert(changes.end(), env.begin(), env.end());
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('=') + 1);
    std::vector<std::string> kept;
    for (const std::string& s : settings) {
      if (s.compare(0, name.size(), name) != 0) kept.push_back(s);
    }
    if (change.size() > name.size()) kept.push_back(change);
    settings = kept;
  }
  std::vector<char*> envp;
  // envp and argv point into settings and arguments, which live until execve in the child.
  for (std::string& s : settings) envp.push_back(&s[0]);
  envp.push_back(nullptr);

  show.errPath = dir + "/stderr.txt";
  show.outPath = dir + "/stdout.txt";
  std::string program = program_path();
  std::vector<std::string> arguments = args;
  std::vector<char*> argv = {&program[0]};
  for (std::string& a : arguments) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const char* errPath = show.errPath.c_str();
  const char* outPath = show.outPath.c_str();
  pid_t pid = fork();
  // If fork fails the show comes back without a pid set here, which wait_show treats as nothing to
  // wait for.
  if (pid < 0) return show;
  if (pid == 0) {
    int fd = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 marks a child that could not open its output files, enter the directory or
    // exec the program.
    if (fd < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fd, 2);
    dup2(out, 1);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  show.pid = pid;
  return show;
}

// The result of a show whose process has been reaped with status.
static RunResult collect_show(RunningShow* show, bool reaped, int status) {
  RunResult result;
  // exitCode is filled only for a normal exit; a process ended by a signal keeps the default.
  if (reaped && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  show->pid = -1;
  for (auto [path, text] : {std::make_pair(&show->errPath, &result.standardError),
                             std::make_pair(&show->outPath, &result.standardOutput)}) {
    std::ifstream in(*path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    *text = contents.str();
    // Both output files are deleted once read.
    std::remove(path->c_str());
  }
  return result;
}

RunResult wait_show(RunningShow* show) {
  if (show->pid <= 0) return RunResult();
  int status = 0;
  bool reaped = waitpid(show->pid, &status, 0) == show->pid;
  return collect_show(show, reaped, status);
}

RunResult run_show_within(const std::string& dir, double seconds, const std::vector<std::string>& env) {
  RunningShow show = start_show(dir, env);
  if (show.pid <= 0) return RunResult();
  // Polls every 10 ms; waited counts those sleeps rather than clock time, so 60 seconds is about
  // 6000 polls.
  for (double waited = 0;; waited += 0.01) {
    int status = 0;
    if (waitpid(show.pid, &status, WNOHANG) == show.pid) return collect_show(&show, true, status);
    if (waited >= seconds) break;
    usleep(10000);
  }
  // On timeout the child is killed, reaped and collected, and the result is marked timedOut.
  kill(show.pid, SIGKILL);
  RunResult result = wait_show(&show);
  result.timedOut = true;
  return result;
}

RunResult run_show(const std::string& dir, const std::vector<std::string>& env,
                   const std::vector<std::string>& args) {
  RunningShow show = start_show(dir, env, args);
  return wait_show(&show);
}

// SigCgt in /proc/<pid>/status is a hex mask of signals with a handler, bit signal - 1 per signal:
// for SIGINT, 2, that is bit 1, 0x2. It is retried up to 1000 times 10 ms apart and gives false if
// the bit never shows.
bool wait_until_show_catches(const RunningShow& show, int signal) {
  std::string statusPath = "/proc/" + std::to_string(show.pid) + "/status";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::ifstream in(statusPath);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 7, "SigCgt:") != 0) continue;
      unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if (caught & (1ull << (signal - 1))) return true;
    }
    usleep(10000);
  }
  return false;
}
