#pragma once
// The EM-to-IR map of a composite board: x_IR = a0 x + a1 y + a2 xy + a3 and
// y_IR = b0 x + b1 y + b2 xy + b3, solved from four measured point pairs.

#include "core/pool/pool_records.h"

// Inverts the n x n matrix (n at most 4) in place by Gauss-Jordan elimination with full
// pivoting. Answers 0, or -1 (rows unchanged) when n is above 4 or the matrix is singular: a
// pivot p with p + 1.0 == 1.0, or p no larger than eps when eps is given.
int Pub_InvertMatrix(double rows[][4], int n, double eps = 0.0);
// c (m x n, row-major) = a (m x q, row-major) times b (q x n, row-major).
void Pub_MultiplyMatrix(const double *a, const double *b, double *c, int m, int n, int q);
// The eight coefficients a0..a3, b0..b3 from four EM and four IR points: 0, or -1 when the EM
// points give no map (three on a line, or two equal); coefficients are then left as they were.
int Pub_CalcBilinearParams(const POINTXY em[4], const POINTXY ir[4], double coefficients[8]);
