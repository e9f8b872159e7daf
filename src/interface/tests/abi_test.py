#!/usr/bin/env python3
# A ctypes caller of libkirova: checks the version and every checksum the header names, lists the faces
# of a folder, draws the first one to a JPEG file and frees every buffer it was given.
import ctypes
import re
import struct
import sys


class CoreBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class BorrowedBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class CallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", CoreBuffer)]


def main(library, header, faces_dir, jpeg_path):
    core = ctypes.CDLL(library)
    core.kirova_buffer_from_bytes.restype = CoreBuffer
    core.kirova_buffer_from_bytes.argtypes = [BorrowedBytes, ctypes.POINTER(CallStatus)]
    core.kirova_buffer_free.restype = None
    core.kirova_buffer_free.argtypes = [CoreBuffer, ctypes.POINTER(CallStatus)]
    core.kirova_contract_version.restype = ctypes.c_uint32

    text = open(header).read()
    version = int(re.search(r"#define KIROVA_CONTRACT_VERSION (\d+)u", text).group(1))
    assert core.kirova_contract_version() == version
    checksums = re.findall(r"#define (KIROVA_CHECKSUM_\w+) (\d+)u", text)
    assert len(checksums) == 31, len(checksums)
    for macro, value in checksums:
        fn = getattr(core, macro.lower())
        fn.restype = ctypes.c_uint16
        assert fn() == int(value), macro

    def buffer(data):
        status = CallStatus()
        raw = (ctypes.c_uint8 * len(data)).from_buffer_copy(data) if data else None
        made = core.kirova_buffer_from_bytes(BorrowedBytes(len(data), raw), ctypes.byref(status))
        assert status.code == 0
        return made

    def take(buf):
        data = ctypes.string_at(buf.data, buf.len) if buf.len else b""
        status = CallStatus()
        core.kirova_buffer_free(buf, ctypes.byref(status))
        assert status.code == 0
        return data

    def string(value):
        raw = value.encode()
        return struct.pack(">i", len(raw)) + raw

    list_faces = core.kirova_fn_func_list_faces
    list_faces.restype = CoreBuffer
    list_faces.argtypes = [CoreBuffer, CoreBuffer, ctypes.POINTER(CallStatus)]
    status = CallStatus()
    listed = take(list_faces(buffer(faces_dir.encode()), buffer(b"\0"), ctypes.byref(status)))
    assert status.code == 0
    count, id_len = struct.unpack(">ii", listed[:8])
    face_id = listed[8:8 + id_len].decode()
    assert count > 0
    print(f"{count} faces, the first is {face_id!r}")

    render = core.kirova_fn_func_render_preview
    render.restype = CoreBuffer
    render.argtypes = [CoreBuffer, CoreBuffer, CoreBuffer, CoreBuffer, ctypes.c_double, CoreBuffer, CoreBuffer,
                       ctypes.POINTER(CallStatus)]
    status = CallStatus()
    face = string(face_id) + b"\0" + struct.pack(">i", 0)
    empty_map = struct.pack(">i", 0)
    jpeg = take(render(buffer(faces_dir.encode()), buffer(b"\0"), buffer(face), buffer(empty_map), 2.0,
                       buffer(empty_map), buffer(b"\0"), ctypes.byref(status)))
    if status.code != 0:
        message = take(status.error_buf)
        sys.exit(f"render_preview failed with code {status.code}: {message!r}")
    (length,) = struct.unpack(">i", jpeg[:4])
    assert length == len(jpeg) - 4 and jpeg[4:7] == b"\xff\xd8\xff"
    with open(jpeg_path, "wb") as out:
        out.write(jpeg[4:])

    status = CallStatus()
    nothing = take(list_faces(buffer(b"/nonexistent/kirova-faces"), buffer(b"\0"), ctypes.byref(status)))
    assert status.code == 1 and nothing == b""
    error = take(status.error_buf)
    assert struct.unpack(">i", error[:4]) == (1,), error
    print("ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
