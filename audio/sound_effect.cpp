/*
 * Reads WAV files into DirectSound buffers and plays each effect through a limited set of voices
 * that share its samples. The registry creates effects by name and counts their users: Acquire
 * loads for the first user unless loading is deferred, while Update loads what is still pending,
 * unloads what has no users and trims idle voices. Play takes an idle voice or adds one below the
 * cap. Reading parses the whole file into memory before it touches the device, so a buffer is made
 * or refilled only from a file that parsed.
 */
#include "audio/sound_effect.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "audio/audio_system.h"
#include "util/log.h"
#include "util/pack_manager.h"

namespace {

// Muting at the maximum distance silences far sounds, which would otherwise stay at their faintest
// level. LOCDEFER leaves the choice of hardware or software mixing to the moment a voice is
// played.
constexpr DWORD kEffectFlags = DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER;
constexpr DWORD kPlayFlags = DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_PRIORITY;

// A bad file ends the read through this, after its line was logged.
struct wav_failure {};

// Assembles the value low byte first on any host. The top byte is widened to unsigned before its
// shift, because 0x80 or more shifted by 24 doesn't fit a signed int.
uint32_t ReadU32(stx::abstract_reader& in)
{
    uint8_t b[4];
    in.read(b, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t ReadU16(stx::abstract_reader& in)
{
    uint8_t b[2];
    in.read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Consumes four bytes whether or not they match, so a failed check can't be followed by a try for
// another tag at the same place.
bool ReadTag(stx::abstract_reader& in, const char* tag)
{
    char b[4];
    in.read(b, 4);
    return std::memcmp(b, tag, 4) == 0;
}

// A negative position, or one at or past the end, counts as nothing left, which keeps the unsigned
// subtraction from wrapping to a huge value.
uint32_t BytesLeft(stx::abstract_reader& in)
{
    const int32_t at = in.tell();
    const uint32_t size = in.size();
    return at >= 0 && static_cast<uint32_t>(at) < size ? size - static_cast<uint32_t>(at) : 0;
}

bool IsPlaying(IDirectSoundBuffer* buffer)
{
    DWORD status = 0;
    // A buffer whose status can't be read counts as idle, so it may be reused or trimmed.
    return SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

void LogLoadError(const GSoundEffect& effect)
{
    program_log() << "SoundEffect File Load Error \"" << effect.name << "\"" << std::endl;
}

} // namespace

GSoundEffect::GSoundEffect(GAudioSystem& audio, std::string name, bool three_d, int32_t cap)
    : audio(audio), three_d(three_d), voice_cap(cap), name(std::move(name))
{
}

GSoundEffect::~GSoundEffect() { Unload(); }

void GSoundEffect::LogError(const char* tail) const
{
    program_log() << "Audio Wav Error \"" << name << "\"" << tail << std::endl;
}

// Each voice owns one reference to its buffer and one to its 3-D interface. Clearing the entry
// afterwards makes a second release harmless.
void GSoundEffect::ReleaseVoice(voice& v)
{
    if (v.spatial)
        v.spatial->Release();
    if (v.buffer)
        v.buffer->Release();
    v = voice{};
}

// Drops the voices' references first and then the effect's own, cutting off whatever is playing.
// The user count stays as it is, so an effect still in use can be loaded again.
void GSoundEffect::Unload()
{
    for (voice& v : voices_)
        ReleaseVoice(v);
    voices_.clear();
    if (loaded_buffer)
        loaded_buffer->Release();
    loaded_buffer = nullptr;
}

// Frees at most one voice per call, so the pool shrinks gradually after a burst. It returns right
// after the erase because the loop's iterator is no longer valid.
bool GSoundEffect::TrimIdleVoice()
{
    for (auto v = voices_.begin(); v != voices_.end(); ++v)
        if (!IsPlaying(v->buffer)) {
            ReleaseVoice(*v);
            voices_.erase(v);
            return true;
        }
    return false;
}

bool GSoundEffect::AnyVoicePlaying() const
{
    for (const voice& v : voices_)
        if (IsPlaying(v.buffer))
            return true;
    return false;
}

// Only lowers the count, never below zero. The samples stay until the registry's next Update, so
// an Acquire before then can still find them loaded.
void GSoundEffect::Release()
{
    if (use_count > 0)
        --use_count;
}

// Returns false after logging when the content is unsuitable, and throws when the data ends early;
// Read turns both into a failed load.
bool GSoundEffect::ReadChunks(stx::abstract_reader& in, WAVEFORMATEX& format, std::vector<uint8_t>& samples)
{
    if (!ReadTag(in, "RIFF")) {
        program_log() << "Audio Wav Error id!=RIFF" << std::endl;
        return false;
    }
    // The RIFF size is read only to step over it. The end of the data is judged by the reader, not
    // by this field.
    ReadU32(in);
    if (!ReadTag(in, "WAVE")) {
        program_log() << "Audio Wav Error id!=WAVE" << std::endl;
        return false;
    }
    bool have_format = false;
    // The format and data chunks may come in either order, and reading stops once both are there,
    // so trailing chunks are not looked at.
    while (BytesLeft(in) > 4 && (!have_format || samples.empty())) {
        char id[4];
        in.read(id, 4);
        const uint32_t size = ReadU32(in);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            format.wFormatTag = ReadU16(in);
            if (format.wFormatTag != WAVE_FORMAT_PCM) {
                program_log() << "Audio Wav Error \"" << name << "\" compression not supported format="
                              << static_cast<unsigned>(format.wFormatTag) << std::endl;
                return false;
            }
            format.nChannels = ReadU16(in);
            if (format.nChannels > 1 && three_d) {
                LogError(" 3d sounds can not be stereo");
                return false;
            }
            format.nSamplesPerSec = ReadU32(in);
            // The file's byte rate is ignored; MakeLoadedBuffer works it out from the block size
            // and the sample rate.
            ReadU32(in);
            format.nBlockAlign = ReadU16(in);
            format.wBitsPerSample = ReadU16(in);
            // Two channels of 16 bits must give a block of 4 bytes. The product is taken in 32
            // bits so that large fields can't wrap into a false match.
            if (uint32_t{format.nChannels} * format.wBitsPerSample / 8 != format.nBlockAlign) {
                LogError(" file integrity check possible causes not PCM data channels*bitsPerSample/8!=blockAlign");
                return false;
            }
            have_format = true;
            // The fields read above take 16 bytes. A longer chunk, such as one of 18, has its
            // remaining 2 skipped so that the next read starts on a chunk header.
            if (size > 16)
                Skip(in, size - 16);
        } else if (std::memcmp(id, "data", 4) == 0) {
            // A size beyond the end of the reader is refused before anything is allocated for it.
            if (size > BytesLeft(in))
                throw stx::abstract_reader::past_end_exception();
            // In pieces: a pack member's claimed size may still lie, and the
            // samples grow only as their bytes arrive.
            constexpr uint32_t piece = 1u << 20;
            samples.clear();
            while (samples.size() < size) {
                // The vector's length doubles as the read position. A chunk of 2.5 MiB arrives as
                // pieces of 1, 1 and 0.5 MiB, and a throwing read leaves it at most one piece
                // longer than the bytes received.
                const size_t from = samples.size();
                const uint32_t n = std::min<uint32_t>(piece, size - static_cast<uint32_t>(from));
                samples.resize(from + n);
                in.read(samples.data() + from, n);
            }
        } else {
            Skip(in, size);
        }
    }
    return true;
}

// Checks first and throws, so that a false chunk size can't move the reader past its end.
void GSoundEffect::Skip(stx::abstract_reader& in, uint32_t bytes)
{
    if (bytes > BytesLeft(in))
        throw stx::abstract_reader::past_end_exception();
    in.seek_from_current(static_cast<int32_t>(bytes));
}

// Overwrites loaded_buffer, so the old one must have been released already; Read calls Unload just
// before.
bool GSoundEffect::MakeLoadedBuffer(const WAVEFORMATEX& read, const std::vector<uint8_t>& samples)
{
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = read.nChannels;
    format.nSamplesPerSec = read.nSamplesPerSec;
    format.nBlockAlign = static_cast<WORD>(read.nChannels * read.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * read.nSamplesPerSec;
    format.wBitsPerSample = read.wBitsPerSample;
    format.cbSize = 0;
    DSBUFFERDESC description;
    description.dwSize = DSBUFFERDESC_SIZE;
    description.dwFlags = three_d ? kEffectFlags : 0;
    description.dwBufferBytes = static_cast<DWORD>(samples.size());
    description.lpwfxFormat = &format;
    if (FAILED(audio.device->CreateSoundBuffer(&description, &loaded_buffer, nullptr))) {
        loaded_buffer = nullptr;
        LogError(" CreateSoundBuffer failed");
        return false;
    }
    // Kept so that a later Read can tell whether new samples fit this same buffer.
    loaded_format_ = format;
    loaded_bytes_ = samples.size();
    return CopyIntoLoadedBuffer(samples);
}

// The lock starts at 0 and covers the whole buffer, so it can't wrap and no second region is asked
// for.
bool GSoundEffect::CopyIntoLoadedBuffer(const std::vector<uint8_t>& samples)
{
    void* region = nullptr;
    DWORD bytes = 0;
    if (FAILED(loaded_buffer->Lock(0, static_cast<DWORD>(samples.size()), &region, &bytes, nullptr, nullptr, 0))) {
        LogError(" Lock failed");
        return false;
    }
    std::memcpy(region, samples.data(), std::min<size_t>(bytes, samples.size()));
    if (FAILED(loaded_buffer->Unlock(region, bytes, nullptr, 0))) {
        LogError(" Unlock failed");
        return false;
    }
    return true;
}

bool GSoundEffect::Read(stx::abstract_reader& in)
{
    if (!audio.device) {
        Unload();
        return false;
    }
    WAVEFORMATEX format;
    std::vector<uint8_t> samples;
    bool read = false;
    try {
        read = ReadChunks(in, format, samples);
    } catch (const stx::abstract_reader::past_end_exception&) {
        LogError(" file ends early");
    } catch (const std::exception& e) {
        // A damaged pack member (its CRC, its sizes) is a failed load too.
        LogError((std::string(" ") + e.what()).c_str());
    }
    // A failed read also drops the buffer from an earlier load, along with any voices still
    // playing it.
    if (!read) {
        Unload();
        return false;
    }
    // A file read again while its buffer is still loaded (its last user gone
    // but no update since) goes into the same buffer when it fits, so that the
    // voices already playing it play on.
    if (loaded_buffer && format.nChannels == loaded_format_.nChannels &&
        format.nSamplesPerSec == loaded_format_.nSamplesPerSec &&
        format.wBitsPerSample == loaded_format_.wBitsPerSample && samples.size() == loaded_bytes_)
        return CopyIntoLoadedBuffer(samples);
    // Samples of another format or length need a new buffer, so the old one and its voices go
    // first.
    Unload();
    return MakeLoadedBuffer(format, samples);
}

// Needs a loaded buffer. The first voice plays that buffer itself and later ones play duplicates,
// which share its sample memory but have their own cursor and position.
GSoundEffect::voice* GSoundEffect::AddVoice()
{
    voice made;
    if (voices_.empty()) {
        // The effect and this voice each hold a reference, so trimming the voice doesn't free the
        // samples.
        loaded_buffer->AddRef();
        made.buffer = loaded_buffer;
    } else if (FAILED(audio.device->DuplicateSoundBuffer(loaded_buffer, &made.buffer))) {
        LogError(" DuplicateSoundBuffer failed");
        return nullptr;
    }
    if (three_d) {
        void* found = nullptr;
        // When the 3-D interface can't be had, the voice is still added, and Play then leaves out
        // its position.
        if (SUCCEEDED(made.buffer->QueryInterface(IID_IDirectSound3DBuffer8, &found))) {
            made.spatial = static_cast<IDirectSound3DBuffer*>(found);
            DS3DBUFFER block;
            block.dwSize = sizeof(DS3DBUFFER);
            block.vPosition = {0.0f, 0.0f, 0.0f};
            block.vVelocity = {0.0f, 0.0f, 0.0f};
            // Full-circle cones make the source sound equally in all directions, so the
            // orientation and outside volume below have no audible effect.
            block.dwInsideConeAngle = 360;
            block.dwOutsideConeAngle = 360;
            block.vConeOrientation = {0.0f, -1.0f, 0.0f};
            block.lConeOutsideVolume = DSBVOLUME_MIN;
            block.flMinDistance = audio.min_distance;
            block.flMaxDistance = audio.max_distance;
            block.dwMode = DS3DMODE_NORMAL;
            made.spatial->SetAllParameters(&block, DS3D_IMMEDIATE);
        } else {
            LogError(" DuplicateSoundBuffer failed");
        }
    }
    voices_.push_back(made);
    // The pointer is meant for immediate use, as in Play; it shouldn't be kept across changes to
    // the voice list.
    return &voices_.back();
}

// Does nothing while no samples are loaded, so a sound asked for before a deferred load is
// dropped, not queued.
void GSoundEffect::Play(float x, float y, float z)
{
    if (!loaded_buffer || !audio.device)
        return;
    voice* chosen = nullptr;
    for (voice& v : voices_)
        if (!IsPlaying(v.buffer)) {
            chosen = &v;
            break;
        }
    if (!chosen) {
        // With a cap of 3 and three voices sounding, a fourth call is dropped without cutting any
        // of them off. A cap of zero or less allows no new voice.
        if (static_cast<int64_t>(voices_.size()) >= voice_cap)
            return;
        chosen = AddVoice();
        if (!chosen)
            return;
    }
    // The position is set before the start; otherwise a reused voice would begin at the place of
    // its previous sound.
    if (chosen->spatial)
        chosen->spatial->SetPosition(x, y, z, DS3D_IMMEDIATE);
    chosen->buffer->Play(0, 0, kPlayFlags);
}

// The registry keeps ownership; callers get a plain pointer, or null for an unknown name.
GSoundEffect* GSoundEffectRegistry::Find(const std::string& name) const
{
    auto found = effects_.find(name);
    return found == effects_.end() ? nullptr : found->second.get();
}

// Creates the entry without loading samples or counting a user; Acquire does both. A name without
// a file gets no entry, so it is looked up again next time.
GSoundEffect* GSoundEffectRegistry::FindOrCreate(const std::string& name)
{
    if (GSoundEffect* effect = Find(name))
        return effect;
    if (!CPackManager::FileExists(name, "wav"))
        return nullptr;
    // A cap set before the effect existed is waiting here; without one the system-wide limit
    // applies.
    auto cap = caps_.find(name);
    auto effect = std::make_shared<GSoundEffect>(audio, name, true,
                                                 cap == caps_.end() ? audio.max_effect_plays : cap->second);
    effects_[name] = effect;
    return effect.get();
}

namespace {

// Opening a pack member checks its claimed sizes: a damaged one reads as missing.
std::shared_ptr<stx::abstract_reader> OpenWav(const GSoundEffect& effect)
{
    try {
        return CPackManager::Open(effect.name, "wav");
    } catch (const std::exception& e) {
        effect.LogError((std::string(" ") + e.what()).c_str());
        return {};
    }
}

} // namespace

bool GSoundEffectRegistry::Load(GSoundEffect& effect)
{
    std::shared_ptr<stx::abstract_reader> in = OpenWav(effect);
    return in && effect.Read(*in);
}

// Only the first user opens the file; later ones just raise the count. Each successful call should
// be matched by one Release, or the effect stays loaded.
GSoundEffect* GSoundEffectRegistry::Acquire(GSoundEffect* effect)
{
    if (!effect)
        return nullptr;
    if (effect->use_count > 0) {
        ++effect->use_count;
        return effect;
    }
    std::shared_ptr<stx::abstract_reader> in = OpenWav(*effect);
    if (!in)
        LogLoadError(*effect);
    else if (!defer_loading)
        effect->Read(*in);
    // The user is counted even if loading failed or was deferred, so Release stays balanced and
    // Update will try the load.
    effect->use_count = 1;
    return effect;
}

// Ends any deferral, so effects acquired meanwhile are loaded in this pass. Unused effects are
// unloaded first, which frees their buffers before new ones are made.
void GSoundEffectRegistry::Update()
{
    defer_loading = false;
    for (auto& [name, effect] : effects_)
        if (effect->use_count == 0 && effect->Loaded())
            effect->Unload();
    for (auto& [name, effect] : effects_) {
        if (effect->use_count == 0)
            continue;
        // An effect with users that isn't loaded is tried again on each call as long as there is a
        // device.
        if (!effect->Loaded()) {
            if (audio.device && !Load(*effect))
                LogLoadError(*effect);
        } else {
            effect->TrimIdleVoice();
        }
    }
}

// The cap is remembered for an effect created later and applied at once to an existing one.
// Lowering it stops no voice; it only keeps Play from adding more.
void GSoundEffectRegistry::SetVoiceCap(const std::string& name, int32_t cap)
{
    caps_[name] = cap;
    if (GSoundEffect* effect = Find(name))
        effect->voice_cap = cap;
}

// Pointers obtained from Find, FindOrCreate or Acquire must not be used after this.
void GSoundEffectRegistry::Clear()
{
    effects_.clear();
    caps_.clear();
}
