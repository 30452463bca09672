// SPDX-License-Identifier: GPL-2.0-or-later
// The peers: libavcodec's FLI and PCX decoders, driven through its send-and-receive calls.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "anim/state.h"
#include "bench/bench.h"
#include "platform/machine.h"

namespace bench {

namespace {

// Runs libavcodec's FLIC and PCX decoders one packet at a time. The FLI side builds its packets in
// open, so decodeAll does nothing but send and receive, while decodeEach also packs each picture
// and hands it to a callback. The PCX side keeps one context, packet and frame in Pcx, so
// pcx::open must come before decode or decodeFile. Both sides go through decodePacket, which
// throws when a packet gives no picture.
AVCodecContext* openDecoder(AVCodecID id, const uint8_t* extradata, size_t extradataBytes) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw std::runtime_error(std::string("libavcodec has no decoder ") + avcodec_get_name(id));
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->thread_count = 1;
  if (extradata) {
    // The context takes this buffer over and frees it with av_free, so it must come from the
    // av_malloc family. The padding is zeroed because libavcodec may read past the end.
    c->extradata = static_cast<uint8_t*>(av_mallocz(extradataBytes + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, extradata, extradataBytes);
    c->extradata_size = int(extradataBytes);
    // FLIC takes its picture size from the context, where a demuxer would have put it; a PCX file
    // carries its own.
    c->width = platform::kScreenWidth;
    c->height = platform::kScreenHeight;
  }
  if (avcodec_open2(c, codec, nullptr) < 0) throw std::runtime_error(std::string("cannot open ") + codec->name);
  return c;
}

// A packet of its own padded buffer, as a demuxer hands it over.
AVPacket* packetOf(const uint8_t* bytes, size_t size) {
  AVPacket* p = av_packet_alloc();
  if (av_new_packet(p, int(size)) < 0) throw std::runtime_error("no memory for a packet");
  std::memcpy(p->data, bytes, size);
  return p;
}

// One packet in, one picture out.
void decodePacket(AVCodecContext* c, AVPacket* packet, AVFrame* frame) {
  // A decoder that asks for more input before giving a picture fails here too. The packet stays
  // the caller's, which lets decodeAll send the same packets again on its next call.
  if (avcodec_send_packet(c, packet) < 0 || avcodec_receive_frame(c, frame) < 0)
    throw std::runtime_error(std::string(c->codec->name) + " did not decode a packet");
}

// 64,000 palette indices of a decoded picture, rows packed.
void packRows(const AVFrame* frame, uint8_t* out) {
  // Rows are copied singly because linesize may be wider than the picture: at a linesize of 384,
  // row 2 starts at byte 768 of the frame but at 640 of out. The frame must be at least screen
  // size, one byte a pixel.
  for (int y = 0; y < platform::kScreenHeight; ++y)
    std::memcpy(out + size_t(y) * platform::kScreenWidth, frame->data[0] + size_t(y) * frame->linesize[0],
                platform::kScreenWidth);
}

struct PcxPeer {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  uint8_t indices[platform::kScreenBytes] = {};
} Pcx;

}  // namespace

namespace fli {

// Owns all it points to until close. The context also carries the picture that later frames
// change, so packets must go in file order.
struct Decoder {
  AVCodecContext* context = nullptr;
  std::vector<AVPacket*> packets;
  AVFrame* frame = nullptr;
};

// With emptyFrames there are as many packets but no chunks to decode, which leaves the cost of the
// calls around the decoding.
Decoder* open(const Animation& animation, bool emptyFrames) {
  auto* d = new Decoder;
  d->context = openDecoder(AV_CODEC_ID_FLIC, animation.file.data(), anim::kFliHeaderBytes);
  for (const AnimationFrame& f : animation.frames) {
    if (!emptyFrames) {
      d->packets.push_back(packetOf(&animation.file[f.offset], f.size));
      continue;
    }
    // The frame's header with its size cut to the header and no chunks.
    uint8_t header[anim::kFrameHeaderBytes];
    std::memcpy(header, &animation.file[f.offset], sizeof header);
    // The size is four bytes, low byte first; the header's length has to fit in the first.
    header[anim::kFrameSizeAt] = anim::kFrameHeaderBytes;
    header[anim::kFrameSizeAt + 1] = header[anim::kFrameSizeAt + 2] = header[anim::kFrameSizeAt + 3] = 0;
    header[anim::kFrameChunkCountAt] = header[anim::kFrameChunkCountAt + 1] = 0;
    d->packets.push_back(packetOf(header, sizeof header));
  }
  d->frame = av_frame_alloc();
  return d;
}

void decodeAll(Decoder* d) {
  for (AVPacket* p : d->packets) {
    decodePacket(d->context, p, d->frame);
    av_frame_unref(d->frame);
  }
}

void decodeEach(Decoder* d, void (*check)(int frame, const uint8_t* indices, void* context), void* context) {
  // One buffer shared by all calls: check must copy what it wants to keep, as the next picture
  // overwrites it.
  static uint8_t indices[platform::kScreenBytes];
  for (size_t i = 0; i < d->packets.size(); ++i) {
    decodePacket(d->context, d->packets[i], d->frame);
    packRows(d->frame, indices);
    av_frame_unref(d->frame);
    check(int(i), indices, context);
  }
}

void close(Decoder* d) {
  if (!d) return;
  for (AVPacket*& p : d->packets) av_packet_free(&p);
  av_frame_free(&d->frame);
  avcodec_free_context(&d->context);
  delete d;
}

}  // namespace fli

namespace pcx {

void open() {
  Pcx.context = openDecoder(AV_CODEC_ID_PCX, nullptr, 0);
  Pcx.packet = av_packet_alloc();
  Pcx.frame = av_frame_alloc();
}

namespace {

void decodeHeldPacket() {
  decodePacket(Pcx.context, Pcx.packet, Pcx.frame);
  // A picture of another size is still decoded, but Pcx.indices keeps the one before.
  if (Pcx.frame->width == platform::kScreenWidth && Pcx.frame->height == platform::kScreenHeight)
    packRows(Pcx.frame, Pcx.indices);
  av_frame_unref(Pcx.frame);
  // av_new_packet does not release an earlier buffer, so the packet has to be emptied before the
  // next decode.
  av_packet_unref(Pcx.packet);
}

}  // namespace

void decode(const Bytes& file) {
  // The file's bytes as the packet's data, padded as libavcodec asks.
  if (av_new_packet(Pcx.packet, int(file.size())) < 0) throw std::runtime_error("no memory for a packet");
  std::memcpy(Pcx.packet->data, file.data(), file.size());
  decodeHeldPacket();
}

void decodeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error(path + ": cannot be read");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size <= 0 || av_new_packet(Pcx.packet, int(size)) < 0) throw std::runtime_error(path + ": no packet");
  const size_t got = std::fread(Pcx.packet->data, 1, size_t(size), f);
  std::fclose(f);
  if (got != size_t(size)) throw std::runtime_error(path + ": short read");
  decodeHeldPacket();
}

const uint8_t* lastIndices() { return Pcx.indices; }

void close() {
  av_packet_free(&Pcx.packet);
  av_frame_free(&Pcx.frame);
  avcodec_free_context(&Pcx.context);
}

}  // namespace pcx

}  // namespace bench
