"""What the tests read from extra fields on their own, apart from dezip: the exact
modification time (the NTFS block 0x000a in 100 ns, else Info-ZIP's extended timestamp
0x5455, else its old Unix block 0x5855, in seconds since 1970 UTC)."""
import struct

NTFS_EPOCH_SECONDS = 11644473600


def blocks(extra):
    """{id: data} of an extra field's blocks (the first of each id)."""
    found, at = {}, 0
    while at + 4 <= len(extra):
        block_id, size = struct.unpack_from("<HH", extra, at)
        if at + 4 + size > len(extra):
            break
        found.setdefault(block_id, extra[at + 4:at + 4 + size])
        at += 4 + size
    return found


def modification_time(extra):
    """Seconds since 1970 UTC (a float, to 100 ns) that the extra field gives; None when none."""
    b = blocks(extra)
    ntfs = b.get(0x000A)
    if ntfs is not None:
        at = 4
        while at + 4 <= len(ntfs):
            tag, size = struct.unpack_from("<HH", ntfs, at)
            if tag == 1 and size >= 24 and at + 4 + size <= len(ntfs):
                ticks = struct.unpack_from("<Q", ntfs, at + 4)[0]
                if ticks:
                    return ticks / 1e7 - NTFS_EPOCH_SECONDS
                break
            at += 4 + size
    ut = b.get(0x5455)
    if ut is not None and len(ut) >= 5 and ut[0] & 1:
        return float(struct.unpack_from("<I", ut, 1)[0])
    ux = b.get(0x5855)
    if ux is not None and len(ux) >= 8:
        return float(struct.unpack_from("<I", ux, 4)[0])
    return None
