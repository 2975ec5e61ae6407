// A growable byte array. Storage grows to exactly the new size, or by the
// grow step when one is set; new bytes are 0. Precondition violations are
// reported on the debug output and leave the array unchanged.
#pragma once

class CByteArray {
public:
    CByteArray() = default;
    ~CByteArray();
    CByteArray(const CByteArray &) = delete;
    CByteArray &operator=(const CByteArray &) = delete;

    int GetSize() const { return size; }
    unsigned char *DataBuf() { return data; }
    const unsigned char *DataBuf() const { return data; }

    // growBy -1 keeps the grow step; any other value replaces it first.
    void SetSize(int newSize, int growBy = -1);
    // The byte at i, or 0 outside the array.
    unsigned char GetAt(int i) const;
    // A reference to the byte at i, which must lie within the array.
    unsigned char &ElementAt(int i);
    unsigned char &operator[](int i) { return ElementAt(i); }
    // Grows the array to i + 1 bytes when needed, then stores b.
    void SetAtGrow(int i, unsigned char b);
    // Inserts n copies of b before i; past the end the array first grows
    // to i + n bytes.
    void InsertAt(int i, unsigned char b, int n = 1);
    // Inserts all bytes of other before i.
    void InsertAt(int i, const CByteArray *other);
    // Removes n bytes from i; i + n must not exceed the size.
    void RemoveAt(int i, int n = 1);
    // Reverses the n + 1 bytes from start through start + n.
    void MakeReverse(int start, int n);
    // Moves the bytes into storage of exactly the size.
    void FreeExtra();

private:
    unsigned char *data = nullptr;
    int size = 0;
    int capacity = 0;
    int growStep = 0;
};
