// The boot loader's five requests, byte for byte, and how their replies become result codes.
#include "link/bootloader.h"

#include "base/words.h"

namespace velmo {

namespace {

ResultCode statusResult(int reply) {
  if (reply < 0) return reply;  // -2 / -3, link already closed
  return rc::statusCode(static_cast<std::uint8_t>(reply));
}

}  // namespace

int readByte(SerialLink& link, std::uint16_t address) {
  const std::uint8_t req[2] = {lowByte(address), highByte(address)};
  return transact(link, req, sizeof req);
}

ResultCode writeByte(SerialLink& link, std::uint16_t address, std::uint8_t value) {
  const std::uint8_t req[3] = {lowByte(address), highByte(address), value};
  return statusResult(transact(link, req, sizeof req));
}

ResultCode runApplication(SerialLink& link) {
  const std::uint8_t req[1] = {'R'};
  return statusResult(transact(link, req, sizeof req));
}

ResultCode readBlock(SerialLink& link, std::uint16_t blockAddress, std::uint8_t dest[kBlockBytes]) {
  if (!openLink(link)) return rc::kCannotOpenPort;
  const std::uint8_t req[4] = {lowByte(blockAddress), highByte(blockAddress), 0x00, 'R'};
  if (timedWrite(link, req, sizeof req, kTransferTimeoutMs) != sizeof req) {
    closeAfterFailure(link);
    return rc::kCannotSend;
  }
  if (timedRead(link, dest, kBlockBytes, kTransferTimeoutMs) != kBlockBytes) {
    // The rest of the block may still be on its way.
    closeAfterFailure(link);
    return rc::kNoReadData;
  }
  return rc::kOk;
}

std::uint8_t blockChecksum(std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 2 * coveredWords(blockAddress); ++i) sum = static_cast<std::uint8_t>(sum + data[i]);
  return static_cast<std::uint8_t>(0u - sum);
}

bool blockIsBlank(std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]) {
  std::uint16_t words[kBlockWords];
  wordsFromLittleEndian(data, kBlockWords, words);
  return coveredWordsBlank(blockAddress, words);
}

ResultCode writeBlock(SerialLink& link, std::uint16_t blockAddress, const std::uint8_t data[kBlockBytes]) {
  // The boot loader's own 512 words are never written, whoever asks.
  if (blockAddress < kBootLoaderWords) return rc::kBootLoaderArea;
  const std::uint8_t header[4] = {lowByte(blockAddress), highByte(blockAddress), blockChecksum(blockAddress, data), 'E'};
  ResultCode r = statusResult(transact(link, header, sizeof header));
  if (r != rc::kOk) return r;
  // The header alone leaves the block erased.
  if (blockIsBlank(blockAddress, data)) return rc::kOk;
  return statusResult(transact(link, data, kBlockBytes));
}

}  // namespace velmo
