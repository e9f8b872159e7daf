/* A plain C11 caller of libkirova: checks the version and every checksum, lists the faces of a folder,
   draws the first one to a JPEG file and frees every buffer it was given. Exit status 0 is a pass. */
#include <kirova/kirova.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

static CallStatus fresh(void) {
  CallStatus status;
  memset(&status, 0, sizeof status);
  return status;
}

static CoreBuffer bytes_buffer(const void* data, size_t len) {
  CallStatus status = fresh();
  BorrowedBytes borrowed = {(int32_t)len, (const uint8_t*)data};
  CoreBuffer buffer = kirova_buffer_from_bytes(borrowed, &status);
  CHECK(status.code == KIROVA_CALL_SUCCESS);
  return buffer;
}

static void free_buffer(CoreBuffer buffer) {
  CallStatus status = fresh();
  kirova_buffer_free(buffer, &status);
  CHECK(status.code == KIROVA_CALL_SUCCESS);
}

static uint32_t be32(const uint8_t* at) {
  return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | at[3];
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <faces folder> <jpeg to write>\n", argv[0]);
    return 2;
  }
  const char* faces_dir = argv[1];

  CHECK(kirova_contract_version() == KIROVA_CONTRACT_VERSION);
#define CHECKSUM(fn, expected) CHECK(fn() == (expected));
  KIROVA_FOR_EACH_CHECKSUM(CHECKSUM)
#undef CHECKSUM

  /* list_faces(faces_dir, none) */
  static const uint8_t absent = 0;
  CallStatus status = fresh();
  CoreBuffer listed = kirova_fn_func_list_faces(bytes_buffer(faces_dir, strlen(faces_dir)),
                                                bytes_buffer(&absent, 1), &status);
  CHECK(status.code == KIROVA_CALL_SUCCESS);
  CHECK(listed.len >= 8);
  if (status.code != KIROVA_CALL_SUCCESS || listed.len < 8) return 1;
  const uint32_t count = be32(listed.data);
  const uint32_t id_len = be32(listed.data + 4);
  CHECK(count > 0 && id_len > 0 && 8 + id_len <= listed.len);
  char face_id[256] = {0};
  memcpy(face_id, listed.data + 8, id_len < sizeof face_id - 1 ? id_len : sizeof face_id - 1);
  printf("%u faces, the first is \"%s\"\n", count, face_id);
  free_buffer(listed);

  /* render_preview(faces_dir, none, FaceSelection{face_id, none, {}}, {}, 2.0, {}, none) */
  uint8_t face[300];
  const uint32_t n = (uint32_t)strlen(face_id);
  face[0] = (uint8_t)(n >> 24), face[1] = (uint8_t)(n >> 16), face[2] = (uint8_t)(n >> 8),
  face[3] = (uint8_t)n;
  memcpy(face + 4, face_id, n);
  memset(face + 4 + n, 0, 5); /* no style, an empty options map */
  static const uint8_t empty_map[4] = {0, 0, 0, 0};
  status = fresh();
  CoreBuffer jpeg = kirova_fn_func_render_preview(
      bytes_buffer(faces_dir, strlen(faces_dir)), bytes_buffer(&absent, 1), bytes_buffer(face, 4 + n + 5),
      bytes_buffer(empty_map, 4), 2.0, bytes_buffer(empty_map, 4), bytes_buffer(&absent, 1), &status);
  if (status.code != KIROVA_CALL_SUCCESS) {
    fprintf(stderr, "render_preview failed with code %d (%llu bytes of error)\n", status.code,
            (unsigned long long)status.error_buf.len);
    free_buffer(status.error_buf);
    return 1;
  }
  CHECK(jpeg.len > 7 && be32(jpeg.data) == jpeg.len - 4);
  CHECK(jpeg.data[4] == 0xFF && jpeg.data[5] == 0xD8 && jpeg.data[6] == 0xFF);
  FILE* out = fopen(argv[2], "wb");
  CHECK(out != NULL);
  if (out) {
    fwrite(jpeg.data + 4, 1, jpeg.len - 4, out);
    fclose(out);
  }
  free_buffer(jpeg);

  /* A declared error comes back as a serialised KirovaError. */
  static const char missing[] = "/nonexistent/kirova-faces";
  status = fresh();
  CoreBuffer none =
      kirova_fn_func_list_faces(bytes_buffer(missing, strlen(missing)), bytes_buffer(&absent, 1), &status);
  CHECK(status.code == KIROVA_CALL_ERROR && none.len == 0 && none.data == NULL);
  CHECK(status.error_buf.len > 8 && be32(status.error_buf.data) == 1);
  free_buffer(status.error_buf);

  return failures == 0 ? 0 : 1;
}
